#pragma once

// The two-pass frame shared by the block labellers: the first pass runs a
// decision tree on every 2x2 block in block-raster order, the table is
// flattened, and the final pass writes every pixel's final label.

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/block_mask.h"
#include "engine/clock.h"
#include "engine/label_table.h"
#include "engine/labelling.h"
#include "engine/pixel_reader.h"
#include "engine/probe.h"
#include "image/image.h"

// Rows at least this wide may be read by fetching; narrower ones are loaded
// per test, as the fetching pays only over a long row.
constexpr int32_t kFetchingMinWidth = 64;
// A row is read by fetching when at least this share of its sampled
// neighbour pairs differ (in 256ths): independent pixels of density 0.15 to
// 0.85 give 0.25 and more, text, drawings and photographs much less.
constexpr int32_t kFetchingMinChange = 64;

// The share of up to 64 evenly spaced pairs of neighbour pixels inside the
// border of `row` (cols wide) that differ, in 256ths: every pair while there
// are at most 64, else every (pairs / 64)th from the first.
// Inline, so that the block-row loop holds no call.
inline int32_t sampled_change(const int32_t* row, int32_t cols) {
    const int32_t span = cols - 5;  // pairs (c, c + 1) for c = 2 .. cols - 4
    if (span < 1) return 0;
    // 64 samples: enough to tell noise from text or drawings, few enough to
    // cost under 2% of a row of background blocks on a 300 dpi page.
    const int32_t samples = span < 64 ? span : 64;
    const int32_t step = span / samples;  // one division per row: this runs inside the clock
    int32_t differing = 0;
    for (int32_t k = 0, c = 2; k < samples; ++k, c += step) differing += (row[c] != 0) != (row[c + 1] != 0);
    return differing * 256 / samples;
}

// Whether block row r is read by fetching (see kFetchingMinChange). ByRow
// samples the row above (r-1): the block row before read it, so its samples
// come from the cache, where row r itself would cost a miss per sample.
template <PixelReader reader>
bool fetches_row(int32_t r, int32_t cols) {
    if constexpr (reader == PixelReader::ByRow)
        return cols >= kFetchingMinWidth && sampled_change(imgIn[r - 1], cols) >= kFetchingMinChange;
    return reader == PixelReader::Fetching;
}

// Blocks have their top-left pixel at even rows and columns from 2, inside
// the two-pixel border. Runs the block rows from r on that take Mask's
// reader, up to the first that takes the other, and returns that row (or
// the end). Flattened so the tree is inlined into the block loop; the two
// readers' loops are separate functions, and a run of rows stays in one
// call: with a block row per call sTessal ran 12% slower on a page.
template <PixelReader reader, class Mask, class FirstPass>
[[gnu::flatten, gnu::noinline]] int32_t block_rows(int32_t r, FirstPass& tree) {
    // Bounds in locals: slot stores could otherwise alias the size globals.
    const int32_t cols = width, rowEnd = height - 2, colEnd = cols - 2;
    constexpr bool fetching = std::is_same_v<Mask, FetchingMask>;
    for (; r < rowEnd && fetches_row<reader>(r, cols) == fetching; r += 2) {
        Mask mask{BlockMask{imgIn[r - 2], imgIn[r - 1], imgIn[r], imgIn[r + 1], imgOut[r - 2], imgOut[r], cols}};
        mask.start_row();
        for (int32_t c = 2; c < colEnd; c += 2) {
            mask.move_to(c);
            tree(mask);
        }
    }
    return r;
}

template <PixelReader reader = PixelReader::ByRow, class FirstPass>
void first_pass(FirstPass&& tree) {
    const int32_t rowEnd = height - 2;
    for (int32_t r = 2; r < rowEnd;) {
        if constexpr (reader != PixelReader::Fetching) r = block_rows<reader, BlockMask>(r, tree);
        if constexpr (reader != PixelReader::Loads)
            if (r < rowEnd) r = block_rows<reader, FetchingMask>(r, tree);
    }
}

void final_pass();

// One labelling run with `tree` inlined into the block loop. The tree is
// called with a BlockMask or a FetchingMask.
template <PixelReader reader = PixelReader::ByRow, class FirstPass>
bool label_blocks(FirstPass&& tree) {
    if (!create_label_table()) return false;
    for (int32_t row = 0; row < height; ++row)
        std::memset(imgOut[row], 0, sizeof(int32_t) * static_cast<size_t>(width));
    start_clock();
    PROBE_STAGE("first pass");
    first_pass<reader>(tree);
    PROBE_STAGE("flattening");
    flatten_label_table();
    PROBE_STAGE("final pass");
    final_pass();
    stop_clock();
    free_label_table();
    return true;
}

// label_blocks with the reader given at run time.
template <class FirstPass>
bool label_blocks_with(PixelReader reader, FirstPass&& tree) {
    switch (reader) {
    case PixelReader::Loads: return label_blocks<PixelReader::Loads>(tree);
    case PixelReader::Fetching: return label_blocks<PixelReader::Fetching>(tree);
    case PixelReader::ByRow: break;
    }
    return label_blocks<PixelReader::ByRow>(tree);
}
