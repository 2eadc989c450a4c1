#pragma once

// The two-pass frame shared by the block labellers: the first pass runs a
// decision tree on every 2x2 block in block-raster order, the table is
// flattened, and the final pass writes every pixel's final label.

#include <cstdint>
#include <cstring>

#include "engine/block_mask.h"
#include "engine/clock.h"
#include "engine/label_table.h"
#include "engine/labelling.h"
#include "engine/probe.h"
#include "image/image.h"

// Blocks have their top-left pixel at even rows and columns from 2, inside
// the two-pixel border. Flattened so the tree is inlined into the block loop.
// Mask is BlockMask, or a type built on it that reads the pixels otherwise.
template <class Mask = BlockMask, class FirstPass>
[[gnu::flatten]] void first_pass(FirstPass&& tree) {
    // Bounds in locals: slot stores could otherwise alias the size globals.
    const int32_t cols = width, rowEnd = height - 2, colEnd = cols - 2;
    for (int32_t r = 2; r < rowEnd; r += 2) {
        Mask mask{BlockMask{imgIn[r - 2], imgIn[r - 1], imgIn[r], imgIn[r + 1], imgOut[r - 2], imgOut[r], cols}};
        mask.start_row();
        for (int32_t c = 2; c < colEnd; c += 2) {
            mask.move_to(c);
            tree(mask);
        }
    }
}

void final_pass();

// One labelling run with `tree` inlined into the block loop.
template <class Mask = BlockMask, class FirstPass>
bool label_blocks(FirstPass&& tree) {
    if (!create_label_table()) return false;
    for (int32_t row = 0; row < height; ++row)
        std::memset(imgOut[row], 0, sizeof(int32_t) * static_cast<size_t>(width));
    start_clock();
    PROBE_STAGE("first pass");
    first_pass<Mask>(tree);
    PROBE_STAGE("flattening");
    flatten_label_table();
    PROBE_STAGE("final pass");
    final_pass();
    stop_clock();
    free_label_table();
    return true;
}
