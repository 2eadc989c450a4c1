#include <type_traits>

#include "engine/pass_frame.h"
#include "engine/probed_mask.h"
#include "engine/tessal_tree.h"

bool tessal() {
    return label_blocks([](auto& mask) {
        Probed<std::remove_reference_t<decltype(mask)>> probed(mask);
        tessalBlock(probed);
    });
}
