#pragma once

// What a decision tree sees of the image around block X at (r, col): the
// pixels of rows r-2..r+1 by their mask letters, and the label slots of X's
// neighbours.
//
//   row r-2:  a b | c d | e f        blocks P | Q | R
//   row r-1:  g h | i j | k l
//   row r  :  m n | o p              blocks S | X
//   row r+1:  q r | s t
//
// Three readers of the pixels, all giving the trees the same values:
// ColumnMask, the labellers' own, takes them from the column bits the frame
// writes once per block row (see the end of this file); BlockMask loads a
// pixel when the tree tests it; FetchingMask has the frame fetch four columns
// of the four rows at a time as one word of bits, a few blocks ahead, so a
// test is a bit test on a register that is already there. The last two are
// yardsticks, and the readers of a first pass run without the column bits. On random
// pixels most tests are mispredicted branches, and a test that loads its
// pixel adds the load to every misprediction it follows; on images whose
// pixels mostly agree with their neighbours the branches are predicted and
// the fetching is work that loading per test does not do.

#include <cstdint>
#include <cstring>

#include "engine/block.h"
#include "engine/label_table.h"
#include "clock/probe.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

struct BlockMask {
    const int32_t* rowA;  // imgIn row r-2
    const int32_t* rowG;  // imgIn row r-1
    const int32_t* rowM;  // imgIn row r
    const int32_t* rowQ;  // imgIn row r+1
    int32_t* slotsAbove;  // imgOut row r-2: slots of P, Q and R
    int32_t* slotsHere;   // imgOut row r: slots of S and X
    int32_t cols = 0;     // width of the rows
    int32_t col = 0;      // column of X's top-left pixel

    // Before the row's first block, and at each block of the row in turn.
    // Before a run of blocks from column c, and at each block of the run in
    // turn.
    void start_at(int32_t) {}
    void move_to(int32_t c) { col = c; }

    bool a() const { return read(rowA, -2); }
    bool b() const { return read(rowA, -1); }
    bool c() const { return read(rowA, 0); }
    bool d() const { return read(rowA, 1); }
    bool e() const { return read(rowA, 2); }
    bool f() const { return read(rowA, 3); }
    bool g() const { return read(rowG, -2); }
    bool h() const { return read(rowG, -1); }
    bool i() const { return read(rowG, 0); }
    bool j() const { return read(rowG, 1); }
    bool k() const { return read(rowG, 2); }
    bool l() const { return read(rowG, 3); }
    bool m() const { return read(rowM, -2); }
    bool n() const { return read(rowM, -1); }
    bool o() const { return read(rowM, 0); }
    bool p() const { return read(rowM, 1); }
    bool q() const { return read(rowQ, -2); }
    bool r() const { return read(rowQ, -1); }
    bool s() const { return read(rowQ, 0); }
    bool t() const { return read(rowQ, 1); }

    int32_t label(Block block) const {
        switch (block) {
        case Block::P: return slotsAbove[col - 2];
        case Block::Q: return slotsAbove[col];
        case Block::R: return slotsAbove[col + 2];
        case Block::S: return slotsHere[col - 2];
        }
        return 0;
    }

    void new_label() { slotsHere[col] = ::new_label(); }
    void copy(Block from) { slotsHere[col] = label(from); }
    void merge(Block x, Block y) const { ::merge(label(x), label(y)); }

private:
    bool read(const int32_t* row, int32_t offset) const {
        PROBE_COUNT(pixelReads, 1);
        return row[col + offset] != 0;
    }
};

// The word of background_bits one cell at a time, for the last columns of a
// row (and for targets without SSE2); kept out of the block loop's code.
[[gnu::noinline]] inline uint32_t background_bits_by_cell(const int32_t* row0, const int32_t* row1, const int32_t* row2,
                                                          const int32_t* row3, int32_t c, int32_t cols) {
    const int32_t* const rows[4] = {row0, row1, row2, row3};
    uint32_t bits = 0;
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t k = 0; k < 4; ++k) {
            const int32_t x = c + static_cast<int32_t>(k);
            PROBE_COUNT(pixelReads, x < cols);
            if (x >= cols || rows[y][x] == 0) bits |= 1u << (4 * y + k);
        }
    return bits;
}

// Columns c .. c+3 of four rows as 16 bits, a bit set where the pixel is
// background (0): the first row in bits 0-3, column c lowest, the second in
// bits 4-7, the third in 8-11, the fourth in 12-15. Columns from `cols` on
// are not read and count as background.
inline uint32_t background_bits(const int32_t* row0, const int32_t* row1, const int32_t* row2, const int32_t* row3,
                                int32_t c, int32_t cols) {
#ifdef __SSE2__
    if (c + 4 <= cols) [[likely]] {
        PROBE_COUNT(pixelReads, 16);
        const auto four = [c](const int32_t* row) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c));
        };
        // Signed saturation keeps zero as zero and every other value nonzero.
        const __m128i bytes =
            _mm_packs_epi16(_mm_packs_epi32(four(row0), four(row1)), _mm_packs_epi32(four(row2), four(row3)));
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
    }
#endif
    return background_bits_by_cell(row0, row1, row2, row3, c, cols);
}

struct FetchingMask : BlockMask {
    // Background bits of columns col-2 .. col+1 (a-d, g-j, m-p, q-t) and of
    // col+2 .. col+5 (e, f, k, l), and those fetched ahead for the next
    // blocks: columns col .. col+3 and col+4 .. col+7.
    uint32_t near = 0, far = 0, nextNear = 0, nextFar = 0;

    uint32_t fetch(int32_t at) const { return background_bits(rowA, rowG, rowM, rowQ, at, cols); }

    // Before a run of blocks from column c: what move_to(c) takes over from
    // the block before.
    void start_at(int32_t c) {
        nextNear = fetch(c - 2);
        far = fetch(c);
        nextFar = fetch(c + 2);
    }
    // Moves to the block at column c, two columns right of the last one (or
    // the run's first block), and fetches ahead for the block after it.
    void move_to(int32_t c) {
        col = c;
        near = nextNear;
        nextNear = far;
        far = nextFar;
        nextFar = fetch(c + 4);
    }

    bool a() const { return set(near, 0); }
    bool b() const { return set(near, 1); }
    bool c() const { return set(near, 2); }
    bool d() const { return set(near, 3); }
    bool e() const { return set(far, 0); }
    bool f() const { return set(far, 1); }
    bool g() const { return set(near, 4); }
    bool h() const { return set(near, 5); }
    bool i() const { return set(near, 6); }
    bool j() const { return set(near, 7); }
    bool k() const { return set(far, 4); }
    bool l() const { return set(far, 5); }
    bool m() const { return set(near, 8); }
    bool n() const { return set(near, 9); }
    bool o() const { return set(near, 10); }
    bool p() const { return set(near, 11); }
    bool q() const { return set(near, 12); }
    bool r() const { return set(near, 13); }
    bool s() const { return set(near, 14); }
    bool t() const { return set(near, 15); }

private:
    static bool set(uint32_t bits, uint32_t bit) { return (bits >> bit & 1u) == 0; }
};

// The third reader: the frame has written, for every column of the block
// row, the four rows r-2 .. r+1 as the low four bits of a byte (bit 0 row
// r-2, bit 3 row r+1, set where the pixel is foreground; see
// column_bits_row), once per block row, from the two pixel rows the block
// row brings in and the byte of the row above. A block's 16 pixels are then
// one load of eight bytes, columns col-2 .. col+5, and each test is a bit
// test on that register: no pixel load waits behind a mispredicted branch,
// and no int32 pixel is read twice.
struct ColumnMask : BlockMask {
    const uint8_t* bits = nullptr;        // the block row's column bits, column 0 first
    uint64_t window = 0;                  // bytes of columns col-2 .. col+5
    uint64_t next = 0;                    // the same for the block after, loaded a block ahead
    const int32_t* nextTop = nullptr;     // pixel rows r+2 and r+3, prefetched column by column
    const int32_t* nextBottom = nullptr;  // for the next block row's column bits

    // Before a block row: its column bits, and its first pixel row's place,
    // from which the next block row's two pixel rows are prefetched.
    void aim(const uint8_t* rowBits, const int32_t* bottomRow, int32_t rowWidth) {
        bits = rowBits;
        nextTop = bottomRow + rowWidth;  // prefetches never fault, past the image either
        nextBottom = nextTop + rowWidth;
    }

    // The window is loaded one block ahead, so that the tree's first test
    // does not wait for its load, which would add the load to the
    // mispredictions of random images.
    void start_at(int32_t c) { next = window_at(c); }
    void move_to(int32_t c) {
        col = c;
        window = next;
        next = window_at(c + 2);
        // A cache line holds the columns of eight blocks: the prefetches of
        // the other seven find it on its way. Spread over the tree's work,
        // they overlap it, where one pass of them stalls on the memory.
        __builtin_prefetch(nextTop + c);
        __builtin_prefetch(nextBottom + c);
    }

    // Byte k holds column col-2+k, bit j of it row r-2+j.
    bool a() const { return set(0); }
    bool b() const { return set(8); }
    bool c() const { return set(16); }
    bool d() const { return set(24); }
    bool e() const { return set(32); }
    bool f() const { return set(40); }
    bool g() const { return set(1); }
    bool h() const { return set(9); }
    bool i() const { return set(17); }
    bool j() const { return set(25); }
    bool k() const { return set(33); }
    bool l() const { return set(41); }
    bool m() const { return set(2); }
    bool n() const { return set(10); }
    bool o() const { return set(18); }
    bool p() const { return set(26); }
    bool q() const { return set(3); }
    bool r() const { return set(11); }
    bool s() const { return set(19); }
    bool t() const { return set(27); }

private:
    uint64_t window_at(int32_t c) const {
        uint64_t bytes = 0;
        std::memcpy(&bytes, bits + c - 2, sizeof bytes);
        return bytes;
    }
    bool set(uint32_t bit) const { return (window >> bit & 1u) != 0; }
};
