#include "engine/pass_frame.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "clock/probe.h"
#include "image/memory.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Writes one block's four pixels: each pixel's foreground bit (bit 2 of its
// column's byte for the top row, bit 3 for the bottom one) chooses between 0
// and the block's final label, so there is no branch on the data. An
// unlabelled block's slot holds 0 and labelsSetHead[0] is 0, so it writes
// zeros.
inline void write_block(const int32_t* finalLabel, const uint8_t* bits, int32_t* outTop, int32_t* outBottom,
                        int32_t c) {
    PROBE_COUNT(labelReads, 1);
    PROBE_COUNT(labelWrites, 4);
    const int32_t choice[2] = {0, finalLabel[outTop[c]]};
    outTop[c] = choice[bits[c] >> 2 & 1];
    outTop[c + 1] = choice[bits[c + 1] >> 2 & 1];
    outBottom[c] = choice[bits[c] >> 3 & 1];
    outBottom[c + 1] = choice[bits[c + 1] >> 3 & 1];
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
inline void write_two_blocks(const int32_t* finalLabel, const uint8_t* bits, int32_t* outTop, int32_t* outBottom,
                             int32_t c) {
    PROBE_COUNT(labelReads, 2);
    PROBE_COUNT(labelWrites, 8);
    const int32_t left = finalLabel[outTop[c]];
    const int32_t right = finalLabel[outTop[c + 2]];
    const Lanes labels = _mm_set_epi32(right, right, left, left);
    int32_t four = 0;
    std::memcpy(&four, bits + c, sizeof four);
    const Lanes zero = _mm_setzero_si128();
    const Lanes columns = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), zero);
    // The pixel's bit moved to the top of its lane and spread over it.
    store(outTop + c, _mm_and_si128(_mm_srai_epi32(_mm_slli_epi32(columns, 29), 31), labels));
    store(outBottom + c, _mm_and_si128(_mm_srai_epi32(_mm_slli_epi32(columns, 28), 31), labels));
}

// True when no block of the group at c has a label. The odd columns of a slot
// row are still clear, so the whole span can be tested.
inline bool group_unlabelled(const int32_t* outTop, int32_t c) {
    PROBE_COUNT(labelReads, kGroupColumns);
    const Lanes any = _mm_or_si128(_mm_or_si128(load(outTop + c), load(outTop + c + 4)),
                                   _mm_or_si128(load(outTop + c + 8), load(outTop + c + 12)));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(any, _mm_setzero_si128())) == 0xffff;
}

inline void write_group(const int32_t* finalLabel, const uint8_t* bits, int32_t* outTop, int32_t* outBottom,
                        int32_t c) {
    for (int32_t k = 0; k < kGroupColumns; k += 4) write_two_blocks(finalLabel, bits, outTop, outBottom, c + k);
}

#else

inline bool group_unlabelled(const int32_t* outTop, int32_t c) {
    PROBE_COUNT(labelReads, kGroup);
    int32_t anyLabel = 0;
    for (int32_t k = 0; k < kGroupColumns; k += 2) anyLabel |= outTop[c + k];
    return anyLabel == 0;
}

inline void write_group(const int32_t* finalLabel, const uint8_t* bits, int32_t* outTop, int32_t* outBottom,
                        int32_t c) {
    for (int32_t k = 0; k < kGroupColumns; k += 2) write_block(finalLabel, bits, outTop, outBottom, c + k);
}

#endif

}  // namespace

uint64_t* foregroundBlocks = nullptr;
int32_t foregroundWords = 0;
uint8_t* columnBits = nullptr;
int32_t columnBitsStride = 0;

bool create_block_map() {
    const int32_t blockRows = height > 4 ? (height - 3) / 2 : 0;
    foregroundWords = (blocks_per_row(width) + 63) / 64;
    const size_t words = static_cast<size_t>(blockRows) * static_cast<size_t>(foregroundWords + 1);
    foregroundBlocks = static_cast<uint64_t*>(allocate_ready(sizeof(uint64_t) * (words > 0 ? words : 1)));
    // Room past the row for a block's eight bytes from column col-2 and for
    // the map's loads of 16 bytes, which read the whole last word's blocks;
    // those bytes stay zero.
    const int32_t reach = std::max(width + 8, 2 + 128 * foregroundWords + 16);
    columnBitsStride = (reach + 63) / 64 * 64;
    const size_t bytes = static_cast<size_t>(blockRows > 0 ? blockRows : 1) * static_cast<size_t>(columnBitsStride);
    columnBits = static_cast<uint8_t*>(allocate_ready(bytes));
    if (!foregroundBlocks || !columnBits) {
        free_block_map();
        return false;
    }
    std::memset(columnBits, 0, bytes);
    return true;
}

void free_block_map() {
    std::free(foregroundBlocks);
    std::free(columnBits);
    foregroundBlocks = nullptr;
    columnBits = nullptr;
    foregroundWords = 0;
    columnBitsStride = 0;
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
        const uint8_t* bits = column_bits_row(r);
        int32_t* outTop = imgOut[r];
        int32_t* outBottom = imgOut[r + 1];
        if (!row_mapped(mapRow)) {
            int32_t c = 2;
            for (; c + kGroupColumns <= colEnd; c += kGroupColumns) {
                if (group_unlabelled(outTop, c)) continue;
                write_group(finalLabel, bits, outTop, outBottom, c);
            }
            for (; c < colEnd; c += 2) write_block(finalLabel, bits, outTop, outBottom, c);
            continue;
        }
        for (int32_t word = 0; word < foregroundWords; ++word) {
            uint64_t blockBits = mapRow[word];
            while (blockBits != 0) {
                const int32_t group = 8 * word + std::countr_zero(blockBits) / kGroup;
                blockBits &= ~(uint64_t{0xff} << (group % 8 * kGroup));
                const int32_t c = 2 + group * kGroupColumns;
                if (group < wholeGroups) {
                    write_group(finalLabel, bits, outTop, outBottom, c);
                } else {
                    for (int32_t k = group * kGroup; k < blocks; ++k)
                        write_block(finalLabel, bits, outTop, outBottom, 2 + 2 * k);
                }
            }
        }
    }
}
