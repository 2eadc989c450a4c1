#pragma once

// The four neighbour blocks of the current 2x2 block X, all visited before it
// in block-raster order: P above left, Q above, R above right, S to the left.
enum class Block { P, Q, R, S };
