#pragma once

// A binary image held as one byte per pixel (0 background, 1 foreground),
// written in the plain-bitmap text layout that the labellers read: "P1", a
// comment, "width height", then one text line of '0'/'1' per row.

#include <cstdint>
#include <string>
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

// Writes `image` to `path`; the comment (one line, may be empty) goes after
// the magic word. Returns false with errno set when the file cannot be
// created or fully written.
bool write_plain_bitmap(const std::string& path, const Bitmap& image, const std::string& comment);
