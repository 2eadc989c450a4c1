#include "engine/pass_frame.h"
#include "engine/stessal_tree.h"

bool stessal() {
    return label_blocks([](BlockMask& mask) { stessalBlock(mask); });
}
