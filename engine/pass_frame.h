#pragma once

// The two-pass frame shared by the block labellers: the first pass runs a
// decision tree on every 2x2 block in block-raster order, the table is
// flattened, and the final pass writes every pixel's final label.

#include <algorithm>
#include <bit>
#include <cstddef>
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
        case PixelReader::Loads:
        case PixelReader::Bits: return false;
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
// Each row's words are followed by one that says whether the first pass
// mapped the row (see block_rows): 1 if it did, 0 if it left it out.
inline uint64_t* map_row(int32_t r) {
    return foregroundBlocks
               ? foregroundBlocks + static_cast<size_t>(r / 2 - 1) * static_cast<size_t>(foregroundWords + 1)
               : nullptr;
}
inline bool row_mapped(const uint64_t* mapRow) { return mapRow[foregroundWords] != 0; }

// The column bits: for each block row r, one byte per column x, bit j set
// where pixel (r-2+j, x) is foreground (bits 0 .. 3; ColumnMask reads them),
// columnBitsStride bytes to a block row, the bytes from column `width` on
// zero. The first pass writes each block row's bytes as it comes to it, from
// its two pixel rows and the bytes of the block row above, and the final
// pass takes each pixel's foreground from them (bits 2 and 3) in place of
// reading the int32 image again. Allocated with the map.
extern uint8_t* columnBits;
extern int32_t columnBitsStride;

// The bytes of block row r (pixel row r even, from 2), or null without them.
inline uint8_t* column_bits_row(int32_t r) {
    return columnBits ? columnBits + static_cast<size_t>(r / 2 - 1) * static_cast<size_t>(columnBitsStride) : nullptr;
}

// Allocates the map and the column bits for the current image, every page
// touched, and frees them; create_block_map() is false when out of memory
// (nothing is then held).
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
            const __m128i bytes =
                _mm_packs_epi16(_mm_packs_epi32(four(at), four(at + 8)), _mm_packs_epi32(four(at + 16), four(at + 24)));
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
    None,                      // it may act on any block
    Background,                // it does nothing for a block without foreground
    BackgroundAfterBackground  // nor for one whose left neighbour has none either
};

template <class FirstPass>
constexpr IdleBlocks idle_blocks() {
    if constexpr (requires { FirstPass::kIdle; }) return FirstPass::kIdle;
    else return IdleBlocks::None;
}

// Blocks a byte of the map holds: the block loop passes over groups of them.
constexpr int32_t kGroupBlocks = 8;

// Whether a tree with `idle` does nothing for the eight blocks of group g of
// a block row whose foreground bits are `groups`, a byte a group: the map's
// words read byte by byte, lowest first.
static_assert(std::endian::native == std::endian::little, "the map's bytes are read lowest first");
template <IdleBlocks idle>
inline bool idle_group(const uint8_t* groups, int32_t g) {
    if constexpr (idle == IdleBlocks::Background) return groups[g] == 0;
    // The group's first block also needs the tree when the block before it,
    // the last of the group before, holds foreground.
    return groups[g] == 0 && (g == 0 || (groups[g - 1] & 0x80u) == 0);
}

// Writes block row r's foreground bits into `mapRow`, from pixel rows `top`
// and `bottom`, and marks the row mapped; returns how many of its groups of
// eight blocks hold foreground. Out of line, as is the search for runs
// below, so that the block loop keeps its registers for the tree.
//
// The two rows of the next block row are prefetched here, so that they come
// in while the tree works on this one: read by a pass of its own, which
// waits for the memory where the tree's loop had its reads overlap its
// branches, the map made Tessal 10-30% slower on the dense images.
[[gnu::noinline]] inline int32_t map_block_row(uint64_t* mapRow, const int32_t* top, const int32_t* bottom,
                                               int32_t cols) {
    const int32_t blocks = blocks_per_row(cols);
    int32_t groups = 0;
    const int32_t* const nextTop = bottom + cols;  // prefetches never fault, past the image either
    const int32_t* const nextBottom = nextTop + cols;
    for (int32_t first = 0, word = 0; first < blocks; first += 64, ++word) {
        const int32_t c = 2 + 2 * first;
        for (int32_t line = 0; line < 128; line += 16) {
            __builtin_prefetch(nextTop + c + line);
            __builtin_prefetch(nextBottom + c + line);
        }
        const uint64_t bits = foreground_word(top, bottom, c, blocks - first < 64 ? blocks - first : 64);
        mapRow[word] = bits;
        // A high bit for every nonzero byte.
        constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;
        groups += std::popcount((((bits & kLow7) + kLow7) | bits) & ~kLow7);
    }
    mapRow[foregroundWords] = 1;
    return groups;
}

// Writes block row r's column bits into `bitsRow` from pixel rows `top` (r)
// and `bottom` (r+1) and the bytes of the block row above, `above` (null at
// the top of an image or of a strip, whose rows above are background). When
// `mapped`, also writes the row's foreground bits into `mapRow`, a byte for
// each group of eight blocks, as the same pass has them, and returns how many
// groups hold foreground; marks the row mapped or not. Out of line, so that
// the block loop keeps its registers for the tree. In a mapped row the next
// block row's pixel rows are prefetched here, as in map_block_row, since the
// tree runs only on some of its blocks; in the others ColumnMask prefetches
// them block by block.
//
// The columns go 16 at a time from column 2, the first block's, so that the
// 16 bytes of one step are the eight blocks of one group, two bytes each.
// Columns 0 and 1, of the border, are never written and stay zero.
[[gnu::noinline]] inline int32_t read_block_row(uint8_t* bitsRow, const uint8_t* above, const int32_t* top,
                                                const int32_t* bottom, int32_t cols, uint64_t* mapRow, bool mapped) {
    const int32_t* const nextTop = bottom + cols;  // prefetches never fault, past the image either
    const int32_t* const nextBottom = nextTop + cols;
    auto* const groupBits = reinterpret_cast<uint8_t*>(mapRow);
    int32_t x = 2, group = 0, groups = 0;
    PROBE_COUNT(pixelReads, 2 * (cols > 2 ? cols - 2 : 0));
#ifdef __SSE2__
    {
        const auto load = [](const int32_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
        // 16 cells from `at` as bytes, 0 where background and 1 elsewhere:
        // signed saturation keeps zero as zero and every other value nonzero.
        const __m128i one = _mm_set1_epi8(1), lowTwo = _mm_set1_epi8(3), zero = _mm_setzero_si128();
        const auto foreground = [&](const int32_t* at) {
            return _mm_min_epu8(_mm_packs_epi16(_mm_packs_epi32(load(at), load(at + 4)),
                                                _mm_packs_epi32(load(at + 8), load(at + 12))),
                                one);
        };
        for (; x + 16 <= cols; x += 16, ++group) {
            if (mapped) {
                __builtin_prefetch(nextTop + x);
                __builtin_prefetch(nextBottom + x);
            }
            const __m128i bottomBit = foreground(bottom + x);
            // Bits 2 and 3; no byte carries into the next.
            const __m128i here =
                _mm_slli_epi16(_mm_or_si128(foreground(top + x), _mm_add_epi8(bottomBit, bottomBit)), 2);
            __m128i bits = here;
            if (above) {
                // Rows r-2 and r-1 are bits 2 and 3 of the row above's bytes.
                const __m128i upper = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x));
                bits = _mm_or_si128(bits, _mm_and_si128(_mm_srli_epi16(upper, 2), lowTwo));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bitsRow + x), bits);
            if (mapped) {
                // A 16-bit lane is a block: its two columns' bytes.
                const __m128i background = _mm_cmpeq_epi16(here, zero);
                const auto blocks = static_cast<uint8_t>(~_mm_movemask_epi8(_mm_packs_epi16(background, zero)));
                groupBits[group] = blocks;
                groups += blocks != 0;
            }
        }
    }
#endif
    for (; x < cols; ++x)
        bitsRow[x] =
            static_cast<uint8_t>((above ? above[x] >> 2 : 0) | (top[x] != 0 ? 4 : 0) | (bottom[x] != 0 ? 8 : 0));
    if (!mapRow) return 0;
    mapRow[foregroundWords] = mapped ? 1 : 0;
    if (!mapped) return 0;
    // The groups left, and the rest of the row's words: their blocks past the
    // row read bytes that are zero, so they have no bit.
    for (; group < 8 * foregroundWords; ++group) {
        const uint8_t* const from = bitsRow + 2 + static_cast<ptrdiff_t>(2 * kGroupBlocks) * group;
        uint8_t blocks = 0;
        for (size_t k = 0; k < static_cast<size_t>(kGroupBlocks); ++k)
            if (((from[2 * k] | from[2 * k + 1]) & 12) != 0) blocks = static_cast<uint8_t>(blocks | 1u << k);
        groupBits[group] = blocks;
        groups += blocks != 0;
    }
    return groups;
}

// Where the block loop stands in a row's groups of eight blocks. It lives
// in memory, reached only through next_run, so that the loop holds no more
// than the run's end beside the tree.
struct RowRuns {
    const uint8_t* groups;  // the row's map, a byte a group
    int32_t next;           // the first group not yet looked at
    int32_t count;          // the row's groups
    int32_t colEnd;         // the row's end, cols - 2
};

// Columns [first, end) of the next run of blocks the tree has to see: the
// blocks of the next groups that a tree with `idle` does not pass over,
// first = end when there is none. Out of line, returned in one register.
struct ColumnRun {
    int32_t first, end;
};
template <IdleBlocks idle>
[[gnu::noinline]] ColumnRun next_run(RowRuns& runs) {
    int32_t g = runs.next;
    while (g < runs.count && idle_group<idle>(runs.groups, g)) ++g;
    int32_t after = g;
    while (after < runs.count && !idle_group<idle>(runs.groups, after)) ++after;
    runs.next = after;
    if (g == runs.count) return {0, 0};
    return {2 + 2 * kGroupBlocks * g, std::min(2 + 2 * kGroupBlocks * after, runs.colEnd)};
}

// Below a dense row, one block row in kDenseMappedEvery is mapped all the
// same, so that a dense part that ends is seen; the others are not. Each
// mapped row runs the loop over runs, slower than the plain loop on dense
// rows: mapped every eighth, the dense images ran up to 8% slower than
// before the map (the median of perf/ab/ab.sh's rounds).
constexpr int32_t kDenseMappedEvery = 32;
inline bool mapped_all_the_same(int32_t r) { return (r / 2) % kDenseMappedEvery == 1; }

// The block loop of one block row, in block_rows and strip_block_rows. Where
// the row above was sparse, it maps the row into the foreground map (when
// there is one: a first pass run alone, as in the tests of the frame, may
// have none), passes over the groups of eight blocks that the tree does
// nothing for (a tree says which with kIdle), as the map has it, and runs
// the tree from block to block over each run of the others, starting the
// fetching reader's pipeline anew at each. Where the row above had
// foreground in seven eighths of its groups or more, it leaves the row out
// of the map, as the final pass then reads the label slots, and runs the tree
// on every block: the map's pass over the two rows cost the dense images
// 5-10%, which the groups passed over do not win back. Some rows are mapped
// all the same (mapped_all_the_same), so that a dense part that ends is seen.
//
// It is written out in both functions, on a mask that is their own local:
// passed by reference to a helper, even one inlined, or with the sparse
// rows' loop in a function of its own, the mask's row pointers went to the
// stack, to be reloaded after every leaf of the tree, and Tessal ran 10-40%
// slower on random 0.1 and 0.9, blobs and the page.
// `dense` is the functions' own, false at their first row.
#define CCL_BLOCK_ROW(mask, tree, r, cols, above)                                                                \
    do {                                                                                                         \
        constexpr IdleBlocks idle = idle_blocks<std::remove_cvref_t<decltype(tree)>>();                          \
        uint64_t* const mapRow = map_row(r);                                                                     \
        const int32_t groupCount = (blocks_per_row(cols) + kGroupBlocks - 1) / kGroupBlocks;                     \
        bool mapped = false;                                                                                     \
        if (mapRow) {                                                                                            \
            mapped = !dense || mapped_all_the_same(r);                                                           \
            const int32_t groups =                                                                               \
                read_block_row(column_bits_row(r), (above), imgIn[(r)], imgIn[(r) + 1], (cols), mapRow, mapped); \
            if (mapped) dense = 8 * groups >= 7 * groupCount;                                                    \
        }                                                                                                        \
        const int32_t colEnd = (cols)-2;                                                                         \
        const bool skips = idle != IdleBlocks::None && mapped;                                                   \
        RowRuns runs{reinterpret_cast<const uint8_t*>(mapRow), 0, groupCount, colEnd};                           \
        for (ColumnRun run = skips ? next_run<idle>(runs) : ColumnRun{2, colEnd}; run.first < run.end;           \
             run = skips ? next_run<idle>(runs) : ColumnRun{0, 0}) {                                             \
            const int32_t end = run.end;                                                                         \
            (mask).start_at(run.first);                                                                          \
            for (int32_t c = run.first; c < end; c += 2) {                                                       \
                (mask).move_to(c);                                                                               \
                tree(mask);                                                                                      \
            }                                                                                                    \
        }                                                                                                        \
    } while (false)

// The block loop of one block row where the row above was dense: the tree
// on every block, as before the map, and the row marked as left out of it.
// The sparse rows' loop and its calls are kept out of the function that
// runs these rows (see block_rows), so that the tree's loop is laid out and
// given its registers as it was without the map.
#define CCL_DENSE_BLOCK_ROW(mask, tree, r, cols, above)                                                     \
    do {                                                                                                    \
        if (uint64_t* const mapRow = map_row(r))                                                            \
            read_block_row(column_bits_row(r), (above), imgIn[(r)], imgIn[(r) + 1], (cols), mapRow, false); \
        const int32_t colEnd = (cols)-2;                                                                    \
        (mask).start_at(2);                                                                                 \
        for (int32_t c = 2; c < colEnd; c += 2) {                                                           \
            (mask).move_to(c);                                                                              \
            tree(mask);                                                                                     \
        }                                                                                                   \
    } while (false)

// Where a run of block rows in one call ended: at row r, and whether row r
// takes the other reader.
struct RowsEnd {
    int32_t r;
    bool switched;
};

// Whether the block rows of one call go on at row r (the next): it is
// inside the image and takes the same reader, and, for the mapping rows,
// the row above was sparse or r is mapped all the same, or for the dense
// rows, r is not one of those. Calls choice.fetches once for every row that
// follows, as the reader choice needs.
#define CCL_ROWS_END(mapping, r, rowEnd, cols)                                          \
    if ((r) >= (rowEnd)) return {(r), false};                                           \
    if (choice.fetches((r), (cols)) != fetching) return {(r), true};                    \
    if ((mapping) ? dense && !mapped_all_the_same(r) : mapped_all_the_same(r)) return { \
            (r), false                                                                  \
        }

// Blocks have their top-left pixel at even rows and columns from 2, inside
// the two-pixel border. Runs block row r, which takes Mask's reader, and the
// rows after it that take the same reader and, with kMapping, are mapped
// (the rows below a sparse one), or without it, are not (the rows below a
// dense one, up to the next row mapped all the same), up to the first that
// differs; returns that row (or the end). Flattened so the tree is inlined into the
// block loop. Every choice of reader runs the same functions, so a labeller
// and its one-reader yardsticks time the same machine code; and a run of
// rows stays in one call: with a block row per call sTessal ran 12% slower
// on a page. The dense rows have a function of their own: with both loops
// in one, the compiler's layout of the tree's loop made Tessal 3-10% slower
// on the random images and blobs than without the map.
template <class Mask, bool kMapping, class FirstPass>
// NOLINTNEXTLINE(readability-function-cognitive-complexity): the measured block loop, whose layout is tuned
[[gnu::flatten, gnu::noinline]] RowsEnd block_rows(int32_t r, FirstPass& tree, RowChoice& choice) {
    // Bounds in locals: slot stores could otherwise alias the size globals.
    const int32_t cols = width, rowEnd = height - 2;
    constexpr bool fetching = std::is_same_v<Mask, FetchingMask>;
    [[maybe_unused]] bool dense = false;
    for (;;) {
        Mask mask{BlockMask{imgIn[r - 2], imgIn[r - 1], imgIn[r], imgIn[r + 1], imgOut[r - 2], imgOut[r], cols}};
        if constexpr (std::is_same_v<Mask, ColumnMask>) mask.aim(column_bits_row(r), imgIn[r + 1], cols);
        const uint8_t* const above = r == 2 ? nullptr : column_bits_row(r - 2);
        if constexpr (kMapping) CCL_BLOCK_ROW(mask, tree, r, cols, above);
        else CCL_DENSE_BLOCK_ROW(mask, tree, r, cols, above);
        r += 2;
        CCL_ROWS_END(kMapping, r, rowEnd, cols);
    }
}

// Whether the rows from `end` on are mapped: a change of reader starts
// mapping again, as a run of rows of one reader starts sparse; else the
// mapping and the dense rows take turns.
inline bool next_mapping(const RowsEnd& end, bool mapping) { return end.switched || !mapping; }

// The reader a first pass takes: ByRow reads the column bits on every row
// when there are any (the frame allocated them with the map), and chooses
// between loads and fetching per row otherwise, as Bits does without them.
inline PixelReader effective_reader(PixelReader reader) {
    if (reader == PixelReader::ByRow) return columnBits ? PixelReader::Bits : PixelReader::ByRow;
    if (reader == PixelReader::Bits && !columnBits) return PixelReader::ByRow;
    return reader;
}

template <class FirstPass>
void first_pass(FirstPass&& tree, PixelReader reader = PixelReader::ByRow) {
    const int32_t rowEnd = height - 2;
    if (rowEnd <= 2) return;  // no block rows
    reader = effective_reader(reader);
    RowChoice choice(reader);
    const bool bits = reader == PixelReader::Bits;
    bool fetch = choice.fetches(2, width), mapping = true;
    for (int32_t r = 2; r < rowEnd;) {
        const RowsEnd end = bits    ? (mapping ? block_rows<ColumnMask, true>(r, tree, choice)
                                               : block_rows<ColumnMask, false>(r, tree, choice))
                            : fetch ? (mapping ? block_rows<FetchingMask, true>(r, tree, choice)
                                               : block_rows<FetchingMask, false>(r, tree, choice))
                                    : (mapping ? block_rows<BlockMask, true>(r, tree, choice)
                                               : block_rows<BlockMask, false>(r, tree, choice));
        r = end.r;
        fetch = fetch != end.switched;
        mapping = next_mapping(end, mapping);
    }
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
