#pragma once

// The block labellers' earlier pixel reader, kept as a yardstick: every test
// loads its own pixel from the image when the tree reaches it, instead of
// testing a bit of the words the frame fetches ahead. The trees, the table
// and the passes are the same, so the difference in time is the reader's.

#include <cstdint>

#include "engine/block_mask.h"

struct MemoryReadMask : BlockMask {
    void start_row() {}
    void move_to(int32_t c) { col = c; }

    bool a() const { return rowA[col - 2] != 0; }
    bool b() const { return rowA[col - 1] != 0; }
    bool c() const { return rowA[col] != 0; }
    bool d() const { return rowA[col + 1] != 0; }
    bool e() const { return rowA[col + 2] != 0; }
    bool f() const { return rowA[col + 3] != 0; }
    bool g() const { return rowG[col - 2] != 0; }
    bool h() const { return rowG[col - 1] != 0; }
    bool i() const { return rowG[col] != 0; }
    bool j() const { return rowG[col + 1] != 0; }
    bool k() const { return rowG[col + 2] != 0; }
    bool l() const { return rowG[col + 3] != 0; }
    bool m() const { return rowM[col - 2] != 0; }
    bool n() const { return rowM[col - 1] != 0; }
    bool o() const { return rowM[col] != 0; }
    bool p() const { return rowM[col + 1] != 0; }
    bool q() const { return rowQ[col - 2] != 0; }
    bool r() const { return rowQ[col - 1] != 0; }
    bool s() const { return rowQ[col] != 0; }
    bool t() const { return rowQ[col + 1] != 0; }
};
