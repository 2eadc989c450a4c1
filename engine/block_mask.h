#pragma once

// What a decision tree sees of the image around block X at (r, col): the
// pixels of rows r-2..r+1 by their mask letters, and the label slots of X's
// neighbours. Every access is a column offset into row pointers that the
// frame takes once per block row.
//
//   row r-2:  a b | c d | e f        blocks P | Q | R
//   row r-1:  g h | i j | k l
//   row r  :  m n | o p              blocks S | X
//   row r+1:  q r | s t

#include <cstdint>

#include "engine/block.h"
#include "engine/label_table.h"

struct BlockMask {
    const int32_t* rowA;  // imgIn row r-2
    const int32_t* rowG;  // imgIn row r-1
    const int32_t* rowM;  // imgIn row r
    const int32_t* rowQ;  // imgIn row r+1
    int32_t* slotsAbove;  // imgOut row r-2: slots of P, Q and R
    int32_t* slotsHere;   // imgOut row r: slots of S and X
    int32_t col = 0;      // column of X's top-left pixel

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
};
