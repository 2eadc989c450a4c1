/*
 * Labels the image on one thread with stessalBlock; false if the label table cannot be created.
 */
#include <type_traits>

#include "engine/pass_frame.h"
#include "engine/probed_mask.h"
#include "engine/stessal_tree.h"

bool stessal() {
    return label_blocks([](auto& mask) {
        Probed<std::remove_reference_t<decltype(mask)>> probed(mask);
        stessalBlock(probed);
    });
}
