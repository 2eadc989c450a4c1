#include "engine/pass_frame.h"

#include <bit>
#include <cstdint>
#include <cstdlib>

#include "clock/probe.h"
#include "image/memory.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Writes one block's four pixels: each pixel's value chooses between 0 and
// the block's final label, so there is no branch on the data. An unlabelled
// block's slot holds 0 and labelsSetHead[0] is 0, so it writes zeros.
inline void write_block(const int32_t* finalLabel, const int32_t* top, const int32_t* bottom, int32_t* outTop,
                        int32_t* outBottom, int32_t c) {
    PROBE_COUNT(labelReads, 1);
    PROBE_COUNT(pixelReads, 4);
    PROBE_COUNT(labelWrites, 4);
    const int32_t choice[2] = {0, finalLabel[outTop[c]]};
    outTop[c] = choice[top[c] != 0];
    outTop[c + 1] = choice[top[c + 1] != 0];
    outBottom[c] = choice[bottom[c] != 0];
    outBottom[c + 1] = choice[bottom[c + 1] != 0];
}

// Blocks are taken eight at a time, a cache line of each output row. A group
// without any label is skipped, leaving the zeros that clearing put there, so
// the background of documents costs neither writes nor mispredicted branches
// per block; the blocks of any other group are written without branches. In
// a row that the first pass mapped, a group without foreground, as the map
// has it, holds no label and is skipped without reading its label slots.
constexpr int32_t kGroup = 8;
constexpr int32_t kGroupColumns = 2 * kGroup;

#ifdef __SSE2__

using Lanes = __m128i;  // four pixels of one row

Lanes load(const int32_t* at) { return _mm_loadu_si128(reinterpret_cast<const Lanes*>(at)); }
void store(int32_t* at, Lanes value) { _mm_storeu_si128(reinterpret_cast<Lanes*>(at), value); }

// Two blocks side by side, columns c to c + 3 of both rows: the final labels
// of the two blocks, each in its block's two columns, kept where the pixel is
// foreground.
inline void write_two_blocks(const int32_t* finalLabel, const int32_t* top, const int32_t* bottom, int32_t* outTop,
                             int32_t* outBottom, int32_t c) {
    PROBE_COUNT(labelReads, 2);
    PROBE_COUNT(pixelReads, 8);
    PROBE_COUNT(labelWrites, 8);
    const int32_t left = finalLabel[outTop[c]];
    const int32_t right = finalLabel[outTop[c + 2]];
    const Lanes labels = _mm_set_epi32(right, right, left, left);
    const Lanes zero = _mm_setzero_si128();
    store(outTop + c, _mm_andnot_si128(_mm_cmpeq_epi32(load(top + c), zero), labels));
    store(outBottom + c, _mm_andnot_si128(_mm_cmpeq_epi32(load(bottom + c), zero), labels));
}

// True when no block of the group at c has a label. The odd columns of a slot
// row are still clear, so the whole span can be tested.
inline bool group_unlabelled(const int32_t* outTop, int32_t c) {
    PROBE_COUNT(labelReads, kGroupColumns);
    const Lanes any = _mm_or_si128(_mm_or_si128(load(outTop + c), load(outTop + c + 4)),
                                   _mm_or_si128(load(outTop + c + 8), load(outTop + c + 12)));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(any, _mm_setzero_si128())) == 0xffff;
}

inline void write_group(const int32_t* finalLabel, const int32_t* top, const int32_t* bottom, int32_t* outTop,
                        int32_t* outBottom, int32_t c) {
    for (int32_t k = 0; k < kGroupColumns; k += 4) write_two_blocks(finalLabel, top, bottom, outTop, outBottom, c + k);
}

#else

inline bool group_unlabelled(const int32_t* outTop, int32_t c) {
    PROBE_COUNT(labelReads, kGroup);
    int32_t anyLabel = 0;
    for (int32_t k = 0; k < kGroupColumns; k += 2) anyLabel |= outTop[c + k];
    return anyLabel == 0;
}

inline void write_group(const int32_t* finalLabel, const int32_t* top, const int32_t* bottom, int32_t* outTop,
                        int32_t* outBottom, int32_t c) {
    for (int32_t k = 0; k < kGroupColumns; k += 2) write_block(finalLabel, top, bottom, outTop, outBottom, c + k);
}

#endif

}  // namespace

uint64_t* foregroundBlocks = nullptr;
int32_t foregroundWords = 0;

bool create_block_map() {
    const int32_t blockRows = height > 4 ? (height - 3) / 2 : 0;
    foregroundWords = (blocks_per_row(width) + 63) / 64;
    const size_t words = static_cast<size_t>(blockRows) * static_cast<size_t>(foregroundWords + 1);
    foregroundBlocks = static_cast<uint64_t*>(allocate_ready(sizeof(uint64_t) * (words > 0 ? words : 1)));
    return foregroundBlocks != nullptr;
}

void free_block_map() {
    std::free(foregroundBlocks);
    foregroundBlocks = nullptr;
    foregroundWords = 0;
}

void final_pass() { final_pass_rows(2, height - 2); }

void final_pass_rows(int32_t firstRow, int32_t rowEnd) {
    const int32_t* finalLabel = labelsSetHead;
    const int32_t blocks = blocks_per_row(width);
    const int32_t colEnd = width - 2;
    // Groups that end inside the row are written whole; the blocks of the
    // last, shorter one, one by one.
    const int32_t wholeGroups = blocks / kGroup;
    for (int32_t r = firstRow; r < rowEnd; r += 2) {
        const uint64_t* mapRow = map_row(r);
        const int32_t* top = imgIn[r];
        const int32_t* bottom = imgIn[r + 1];
        int32_t* outTop = imgOut[r];
        int32_t* outBottom = imgOut[r + 1];
        if (!row_mapped(mapRow)) {
            int32_t c = 2;
            for (; c + kGroupColumns <= colEnd; c += kGroupColumns) {
                if (group_unlabelled(outTop, c)) continue;
                write_group(finalLabel, top, bottom, outTop, outBottom, c);
            }
            for (; c < colEnd; c += 2) write_block(finalLabel, top, bottom, outTop, outBottom, c);
            continue;
        }
        for (int32_t word = 0; word < foregroundWords; ++word) {
            uint64_t bits = mapRow[word];
            while (bits != 0) {
                const int32_t group = 8 * word + std::countr_zero(bits) / kGroup;
                bits &= ~(uint64_t{0xff} << (group % 8 * kGroup));
                const int32_t c = 2 + group * kGroupColumns;
                if (group < wholeGroups) {
                    write_group(finalLabel, top, bottom, outTop, outBottom, c);
                } else {
                    for (int32_t k = group * kGroup; k < blocks; ++k)
                        write_block(finalLabel, top, bottom, outTop, outBottom, 2 + 2 * k);
                }
            }
        }
    }
}
