#include "engine/pass_frame.h"
#include "engine/probed_mask.h"
#include "engine/stessal_tree.h"

bool stessal() {
    return label_blocks([](BlockMask& mask) {
        ProbedMask probed(mask);
        stessalBlock(probed);
    });
}
