#pragma once

// How the block loop reads the pixels for the tree (see block_mask.h).
// ByRow is the labellers' own: the column bits on every row where the frame
// has them, and otherwise a choice per block row between loads and fetching
// by what the row above looks like. The others take one reader throughout
// (for the tests and the benchmarks).
enum class PixelReader { ByRow, Loads, Fetching, Bits };
