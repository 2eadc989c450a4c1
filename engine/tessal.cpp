#include "engine/pass_frame.h"
#include "engine/probed_mask.h"
#include "engine/tessal_tree.h"

bool tessal() {
    return label_blocks([](BlockMask& mask) {
        ProbedMask probed(mask);
        tessalBlock(probed);
    });
}
