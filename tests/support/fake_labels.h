#pragma once

// For stand-in labellers asked for a label image: a label image of the
// input's size in which every foreground pixel is label 1. All stand-ins
// then agree with each other in the driver's cross-check, which compares
// the programs' partitions, not their labelling.

#include <cstdio>
#include <string>

// Reads the plain bitmap at `input` (no comment lines) and writes its label
// image to `output`, 0 on the two-pixel frame as the reader clears it.
// Writes nothing when the input is no such bitmap.
inline void writeOneComponentLabels(const std::string& input, const std::string& output) {
    FILE* in = std::fopen(input.c_str(), "r");
    if (!in) return;
    int cols = 0, rows = 0;
    char magic[3] = {};
    if (std::fscanf(in, "%2s %d %d", magic, &cols, &rows) != 3 || cols < 1 || rows < 1 || cols * rows > 1 << 24) {
        std::fclose(in);
        return;
    }
    std::string pixels;
    for (int ch; pixels.size() < size_t(cols) * size_t(rows) && (ch = std::fgetc(in)) != EOF;)
        if (ch == '0' || ch == '1') pixels += char(ch);
    std::fclose(in);
    if (pixels.size() < size_t(cols) * size_t(rows)) return;
    for (size_t k = 0; k < pixels.size(); ++k) {
        const size_t row = k / size_t(cols), col = k % size_t(cols);
        if (row < 2 || col < 2 || row + 2 >= size_t(rows) || col + 2 >= size_t(cols)) pixels[k] = '0';
    }
    FILE* out = std::fopen(output.c_str(), "w");
    if (!out) return;
    std::fprintf(out, "P2\n%d %d\n%d\n", cols, rows, pixels.find('1') != std::string::npos ? 1 : 0);
    for (size_t k = 0; k < pixels.size(); ++k)
        std::fprintf(out, "%4d %s", pixels[k] - '0', (k + 1) % size_t(cols) == 0 ? "\n" : "");
    std::fclose(out);
}
