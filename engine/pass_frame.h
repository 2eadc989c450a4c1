#pragma once

// The two-pass frame shared by the block labellers: the first pass runs a
// decision tree on every 2x2 block in block-raster order, the table is
// flattened, and the final pass writes every pixel's final label.

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/block_mask.h"
#include "clock/clock.h"
#include "engine/label_table.h"
#include "engine/labelling.h"
#include "engine/pixel_reader.h"
#include "clock/probe.h"
#include "image/image.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Rows at least this wide may be read by fetching; narrower ones are loaded
// per test, as the fetching pays only over a long row.
constexpr int32_t kFetchingMinWidth = 64;
// Rows are read by fetching where about this share of sampled neighbour
// pairs or more differ (in 256ths; see RowChoice): independent pixels of
// density 0.15 to 0.85 give 0.25 and more, text, drawings and photographs
// much less.
constexpr int32_t kFetchingMinChange = 64;

// How many of the `count` neighbour pairs (c, c+1), (c+1, c+2), ... of `row`
// differ.
inline int32_t differing_pairs(const int32_t* row, int32_t c, int32_t count) {
    int32_t differing = 0;
    for (int32_t k = c; k < c + count; ++k) differing += (row[k] != 0) != (row[k + 1] != 0);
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
// touched 64 and cost about 5% of Tessal's time on a page.
inline int32_t sampled_change(const int32_t* row, int32_t cols) {
    const int32_t span = cols - 5;  // pairs inside the border
    if (span < 1) return 0;
    if (span < 64) return differing_pairs(row, 2, span) * 256 / span;
    const auto run = [span](int32_t k) { return 2 + k * (span - 8) / 7; };
    int32_t differing = 0;
#ifdef __SSE2__
    for (int32_t k = 0; k < 8; k += 2) differing += std::popcount(differing_pair_bits(row, run(k), run(k + 1)));
#else
    for (int32_t k = 0; k < 8; ++k) differing += differing_pairs(row, run(k), 8);
#endif
    return differing * 4;  // of 64 pairs
}

// Which reader each block row takes. ByRow follows the rows as they come:
// each row's sampled change moves a running level an eighth of the way
// towards it, and the reader changes only when the level passes
// kFetchingMinChange by kFetchingMargin, so the rows of an image of one kind
// keep one reader. Chosen row by row, random 0.1 and 0.9 put a sixth of
// their rows in the other reader's loop, and the switching made Tessal 2-4%
// slower than either reader alone.
constexpr int32_t kFetchingMargin = 8;

class RowChoice {
public:
    explicit RowChoice(PixelReader reader) : reader_(reader) {}

    // Whether block row r, cols wide, is read by fetching. ByRow samples the
    // row above (r-1): the block row before read it, so its samples come
    // from the cache, where row r itself would cost a miss per sample. The
    // first block row has only the border above and samples its own top row.
    // Out of line, so that the block loop keeps its registers for the tree:
    // inlined, sTessal's tree spilled half as often again.
    [[gnu::noinline]] bool fetches(int32_t r, int32_t cols) {
        switch (reader_) {
        case PixelReader::Loads: return false;
        case PixelReader::Fetching: return true;
        case PixelReader::ByRow: break;
        }
        return cols >= kFetchingMinWidth && next(sampled_change(imgIn[r == 2 ? 2 : r - 1], cols));
    }

    // ByRow's choice for the next row, given its sampled change.
    bool next(int32_t change) {
        eightLevels_ = started_ ? eightLevels_ + change - eightLevels_ / 8 : 8 * change;
        started_ = true;
        const int32_t level = eightLevels_ / 8;
        if (fetching_ ? level < kFetchingMinChange - kFetchingMargin : level >= kFetchingMinChange + kFetchingMargin)
            fetching_ = !fetching_;
        return fetching_;
    }

private:
    PixelReader reader_;
    int32_t eightLevels_ = 0;  // the level, times 8
    bool started_ = false;
    bool fetching_ = false;
};

// The foreground map: one bit per block, set where the block holds a
// foreground pixel, 64 blocks to a word and foregroundWords words to a block
// row. The first pass writes each block row's bits as it comes to it, from
// the two pixel rows it reads for the tree anyway, and finds the blocks that
// need the tree from them; the final pass skips the groups and rows they say
// are background, without reading their label slots. A block gets a label
// exactly when it holds foreground, so a group without a bit has no label.
extern uint64_t* foregroundBlocks;
extern int32_t foregroundWords;

// The words of block row r (pixel row r even, from 2), or null without a map.
inline uint64_t* map_row(int32_t r) {
    return foregroundBlocks ? foregroundBlocks + static_cast<size_t>(r / 2 - 1) * static_cast<size_t>(foregroundWords)
                            : nullptr;
}

// Allocates the map for the current image, every page touched, and frees it;
// create_block_map() is false when out of memory (nothing is then held).
bool create_block_map();
void free_block_map();

// Blocks of a row of `cols` columns: their top-left columns are 2, 4, ...,
// below cols - 2.
inline int32_t blocks_per_row(int32_t cols) { return cols > 4 ? (cols - 3) / 2 : 0; }

// Bit k set where block k from column c (columns c + 2k and c + 2k + 1 of
// rows `top` and `bottom`) holds a foreground pixel, for `count` blocks (at
// most 64). The blocks lie inside the row, so columns to c + 2 count - 1 are
// read; a whole word of 128 columns is read as 32 loads of four.
inline uint64_t foreground_word(const int32_t* top, const int32_t* bottom, int32_t c, int32_t count) {
#ifdef __SSE2__
    if (count == 64) {
        const auto load = [](const int32_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
        // Four blocks from column `at`: a lane nonzero where the block holds foreground.
        const auto four = [&](int32_t at) {
            const __m128 left = _mm_castsi128_ps(_mm_or_si128(load(top + at), load(bottom + at)));
            const __m128 right = _mm_castsi128_ps(_mm_or_si128(load(top + at + 4), load(bottom + at + 4)));
            return _mm_or_si128(_mm_castps_si128(_mm_shuffle_ps(left, right, _MM_SHUFFLE(2, 0, 2, 0))),
                                _mm_castps_si128(_mm_shuffle_ps(left, right, _MM_SHUFFLE(3, 1, 3, 1))));
        };
        uint64_t bits = 0;
        for (int32_t k = 0; k < 64; k += 16) {
            const int32_t at = c + 2 * k;
            // Signed saturation keeps zero as zero and every other value nonzero.
            const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(four(at), four(at + 8)),
                                                  _mm_packs_epi32(four(at + 16), four(at + 24)));
            const uint32_t background =
                static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
            bits |= uint64_t{~background & 0xffffu} << k;
        }
        PROBE_COUNT(pixelReads, 256);
        return bits;
    }
#endif
    uint64_t bits = 0;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t x = c + 2 * k;
        if ((top[x] | top[x + 1] | bottom[x] | bottom[x + 1]) != 0) bits |= uint64_t{1} << k;
    }
    PROBE_COUNT(pixelReads, 4 * count);
    return bits;
}

// Which blocks a tree does nothing for, so that the block loop need not run
// it there: a tree says so with a member kIdle. A tree without one is run
// on every block.
enum class IdleBlocks {
    None,                     // it may act on any block
    Background,               // it does nothing for a block without foreground
    BackgroundAfterBackground // nor for one whose left neighbour has none either
};

template <class FirstPass>
constexpr IdleBlocks idle_blocks() {
    if constexpr (requires { FirstPass::kIdle; })
        return FirstPass::kIdle;
    else
        return IdleBlocks::None;
}

// Runs `tree` on the blocks of one block row that need it, in order, and
// leaves the row's foreground bits in `mapRow` (when there is a map: a first
// pass run alone, as in the tests of the frame, may have none). The mask holds the row's
// pointers. A block that follows the last one run continues the fetching
// reader's pipeline; any other starts it anew.
template <class Mask, class FirstPass>
[[gnu::always_inline]] inline void block_row(Mask& mask, FirstPass& tree, uint64_t* mapRow, int32_t cols) {
    constexpr IdleBlocks idle = idle_blocks<std::remove_cvref_t<FirstPass>>();
    const int32_t blocks = blocks_per_row(cols);
    int32_t last = -2;  // column of the last block run; none yet
    uint64_t before = 0;  // the foreground bits of the word before
    for (int32_t first = 0, word = 0; first < blocks; first += 64, ++word) {
        const int32_t count = blocks - first < 64 ? blocks - first : 64;
        const int32_t c0 = 2 + 2 * first;
        const uint64_t inRow = count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
        const uint64_t foreground = foreground_word(mask.rowM, mask.rowQ, c0, count);
        if (mapRow) mapRow[word] = foreground;
        uint64_t need = inRow;
        if constexpr (idle == IdleBlocks::Background) need = foreground;
        if constexpr (idle == IdleBlocks::BackgroundAfterBackground)
            need = (foreground | foreground << 1 | before >> 63) & inRow;
        before = foreground;
        // Run by run of consecutive blocks, so that inside a run the loop is
        // the plain one from block to block: on dense images nearly every
        // block needs the tree, and a bit scan per block cost 8-12% on
        // random 0.9.
        while (need != 0) {
            const int32_t start = std::countr_zero(need);
            const uint64_t rest = ~(need >> start);  // clear bits from the run's end on
            const int32_t end = rest == 0 ? 64 : start + std::countr_zero(rest);
            need = end == 64 ? 0 : need & (~uint64_t{0} << end);
            int32_t c = c0 + 2 * start;
            const int32_t runEnd = c0 + 2 * end;
            if (c == last + 2)
                mask.move_to(c);
            else
                mask.jump_to(c);
            for (;;) {
                tree(mask);
                c += 2;
                if (c == runEnd) break;
                mask.move_to(c);
            }
            last = c - 2;
        }
    }
}

// Blocks have their top-left pixel at even rows and columns from 2, inside
// the two-pixel border. Runs block row r, which takes Mask's reader, and the
// rows after it that take the same reader, up to the first that takes the
// other, and returns that row (or the end). Flattened so the tree is inlined
// into the block loop. Every choice of reader runs the same two functions,
// so a labeller and its one-reader yardsticks time the same machine code;
// and a run of rows stays in one call: with a block row per call sTessal ran
// 12% slower on a page.
template <class Mask, class FirstPass>
[[gnu::flatten, gnu::noinline]] int32_t block_rows(int32_t r, FirstPass& tree, RowChoice& choice) {
    // Bounds in locals: slot stores could otherwise alias the size globals.
    const int32_t cols = width, rowEnd = height - 2;
    constexpr bool fetching = std::is_same_v<Mask, FetchingMask>;
    do {
        Mask mask{BlockMask{imgIn[r - 2], imgIn[r - 1], imgIn[r], imgIn[r + 1], imgOut[r - 2], imgOut[r], cols}};
        block_row(mask, tree, map_row(r), cols);
        r += 2;
    } while (r < rowEnd && choice.fetches(r, cols) == fetching);
    return r;
}

template <class FirstPass>
void first_pass(FirstPass&& tree, PixelReader reader = PixelReader::ByRow) {
    const int32_t rowEnd = height - 2;
    if (rowEnd <= 2) return;  // no block rows
    RowChoice choice(reader);
    bool fetch = choice.fetches(2, width);
    for (int32_t r = 2; r < rowEnd; fetch = !fetch)
        r = fetch ? block_rows<FetchingMask>(r, tree, choice) : block_rows<BlockMask>(r, tree, choice);
}

void final_pass();
// The final pass over the block rows from pixel row firstRow (even) up to rowEnd.
void final_pass_rows(int32_t firstRow, int32_t rowEnd);

// One labelling run with `tree` inlined into the block loop. The tree is
// called with a BlockMask or a FetchingMask, as `reader` has it.
template <class FirstPass>
bool label_blocks(FirstPass&& tree, PixelReader reader = PixelReader::ByRow) {
    if (!create_label_table()) return false;
    if (!create_block_map()) {
        free_label_table();
        return false;
    }
    for (int32_t row = 0; row < height; ++row)
        std::memset(imgOut[row], 0, sizeof(int32_t) * static_cast<size_t>(width));
    start_clock();
    PROBE_STAGE("first pass");
    first_pass(tree, reader);
    PROBE_STAGE("flattening");
    flatten_label_table();
    PROBE_STAGE("final pass");
    final_pass();
    stop_clock();
    free_block_map();
    free_label_table();
    return true;
}
