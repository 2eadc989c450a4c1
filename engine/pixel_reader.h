#pragma once

// How the block loop reads the pixels for the tree (see block_mask.h): per
// block row by what the row above it looks like, or with one reader
// throughout (for the tests and the benchmarks).
enum class PixelReader { ByRow, Loads, Fetching };
