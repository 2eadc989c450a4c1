#pragma once

// The two-pass frame shared by the block labellers: the first pass runs a
// decision tree on every 2x2 block in block-raster order, the table is
// flattened, and the final pass writes every pixel's final label.

#include <bit>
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

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Rows at least this wide may be read by fetching; narrower ones are loaded
// per test, as the fetching pays only over a long row.
constexpr int32_t kFetchingMinWidth = 64;
// A row is read by fetching when at least this share of its sampled
// neighbour pairs differ (in 256ths): independent pixels of density 0.15 to
// 0.85 give 0.25 and more, text, drawings and photographs much less.
constexpr int32_t kFetchingMinChange = 64;

// How many of the 8 neighbour pairs (c, c+1) .. (c+7, c+8) of `row` differ.
inline int32_t differing_pairs_from(const int32_t* row, int32_t c) {
    int32_t differing = 0;
    for (int32_t k = c; k < c + 8; ++k) differing += (row[k] != 0) != (row[k + 1] != 0);
    return differing;
}

#ifdef __SSE2__
// The same for two runs at once, the run at c in bits 0-7 of the result and
// the run at d in bits 8-15: a bit set for each pair that differs.
inline uint32_t differing_pair_bits(const int32_t* row, int32_t c, int32_t d) {
    const auto zeros = [row](int32_t at) {  // 8 cells from `at`, 0xffff where background
        const __m128i zero = _mm_setzero_si128();
        const auto four = [row, zero](int32_t from) {
            return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + from)), zero);
        };
        return _mm_packs_epi32(four(at), four(at + 4));
    };
    const __m128i left = _mm_xor_si128(zeros(c), zeros(c + 1));
    const __m128i right = _mm_xor_si128(zeros(d), zeros(d + 1));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(left, right)));
}
#endif

// The share of differing pairs of neighbour pixels inside the border of
// `row` (cols wide), in 256ths: every pair (c, c+1) for c = 2 .. cols-4 while
// there are under 64, else the 64 pairs of eight evenly spaced runs of eight,
// the first run at the first pair and the last at the last. Runs keep the
// samples to a dozen cache lines of the row, where pairs spread one by one
// touched 64 and cost about 5% of Tessal's time on a page. Out of line:
// inlined, it doubled the code of sTessal's block loop and slowed it.
[[gnu::noinline]] inline int32_t sampled_change(const int32_t* row, int32_t cols) {
    const int32_t span = cols - 5;  // pairs inside the border
    if (span < 1) return 0;
    int32_t differing = 0;
    if (span < 64) {
        for (int32_t c = 2; c < cols - 3; ++c) differing += (row[c] != 0) != (row[c + 1] != 0);
        return differing * 256 / span;
    }
    const auto run = [span](int32_t k) { return 2 + k * (span - 8) / 7; };
#ifdef __SSE2__
    for (int32_t k = 0; k < 8; k += 2) differing += std::popcount(differing_pair_bits(row, run(k), run(k + 1)));
#else
    for (int32_t k = 0; k < 8; ++k) differing += differing_pairs_from(row, run(k));
#endif
    return differing * 4;  // of 64 pairs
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
