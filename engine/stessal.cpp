#include "engine/pass_frame.h"
#include "engine/probed_mask.h"
#include "engine/stessal_tree.h"

namespace {

// One type for the tree, so the readers' instantiations share block rows.
struct Tree {
    static constexpr IdleBlocks kIdle = IdleBlocks::BackgroundAfterBackground;
    template <class Mask>
    void operator()(Mask& mask) const {
        Probed<Mask> probed(mask);
        stessalBlock(probed);
    }
};

}  // namespace

bool stessal() { return label_blocks(Tree{}); }

bool stessal_with(PixelReader reader) { return label_blocks(Tree{}, reader); }
