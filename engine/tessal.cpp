#include "engine/pass_frame.h"
#include "engine/probed_mask.h"
#include "engine/tessal_tree.h"

namespace {

// One type for the tree, so the readers' instantiations share block rows.
struct Tree {
    static constexpr IdleBlocks kIdle = IdleBlocks::Background;
    template <class Mask>
    void operator()(Mask& mask) const {
        Probed<Mask> probed(mask);
        tessalBlock(probed);
    }
};

}  // namespace

bool tessal() { return label_blocks(Tree{}); }

bool tessal_with(PixelReader reader) { return label_blocks(Tree{}, reader); }
