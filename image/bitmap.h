#pragma once

// A binary image held as one byte per pixel (0 background, 1 foreground):
// what the image generator makes, the converter binarises into and the
// plain-bitmap writer writes.

#include <cstddef>
#include <cstdint>
#include <vector>

struct Bitmap {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // row-major, 0 or 1

    Bitmap() = default;
    Bitmap(int32_t w, int32_t h) : width(w), height(h), pixels(size_t(w) * size_t(h), 0) {}
    uint8_t at(int32_t row, int32_t col) const { return pixels[size_t(row) * size_t(width) + size_t(col)]; }
    uint8_t& at(int32_t row, int32_t col) { return pixels[size_t(row) * size_t(width) + size_t(col)]; }
};
