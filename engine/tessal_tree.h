#pragma once

#include "engine/block.h"

// Tessal's decision for one 2x2 block: tests the mask pixels through m.b() ...
// m.t() and acts through m.new_label(), m.copy(Block) and m.merge(Block, Block).
// The body is generated at build time by engine/generator/gen_tessal; it is
// forced inline so the block loop runs it without a call per block.
// NOLINTBEGIN(readability-function-cognitive-complexity): a generated tree
template <class Mask>
[[gnu::always_inline]] inline void tessalBlock(Mask& m) {
#include "tessal_tree.inc"
}
// NOLINTEND(readability-function-cognitive-complexity)
