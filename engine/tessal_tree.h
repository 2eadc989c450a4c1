#pragma once

#include "engine/block.h"

// Tessal's decision for one 2x2 block: tests the mask pixels through m.b() ...
// m.t() and acts through m.newLabel(), m.copy(Block) and m.merge(Block, Block).
// The body is generated at build time by tools/tessal_gen/gen_tessal.
template <class Mask>
inline void tessalBlock(Mask& m) {
#include "tessal_tree.inc"
}
