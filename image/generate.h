#pragma once

// Deterministic random binary images. The same parameters and seed give the
// same pixels on every machine: the generator is a fixed integer mixer, not
// a library distribution.

#include <cstdint>

#include "image/bitmap.h"

// SplitMix64: a small, fast 64-bit generator with good statistical quality.
struct SplitMix64 {
    uint64_t state;
    explicit SplitMix64(uint64_t seed) : state(seed) {}
    uint64_t next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
};

// An image of `width` x `height` pixels cut into `grain` x `grain` blocks
// (the last row and column of blocks may be cut short), each block all
// foreground with probability `density` and background otherwise. A grain of
// 1 gives independent pixels. The stream of draws depends on the seed and on
// the size, grain and density, so images of one set do not share pixels.
Bitmap generate_image(int32_t width, int32_t height, double density, int32_t grain, uint64_t seed);
