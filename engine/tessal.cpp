#include "engine/pass_frame.h"
#include "engine/tessal_tree.h"

bool tessal() {
    return label_blocks([](BlockMask& mask) { tessalBlock(mask); });
}
