#pragma once

// Small images that tell one labelling fault from another, with the counts
// the block labellers reach on them, for every labeller's tests.

#include <initializer_list>
#include <utility>
#include <vector>

#include "tests/support/images.h"

inline Image blank(int32_t cols, int32_t rows) {
    return Image{cols, rows, std::vector<int32_t>(size_t(cols) * size_t(rows), 0)};
}

inline Image withPixels(int32_t cols, int32_t rows, std::initializer_list<std::pair<int32_t, int32_t>> pixels) {
    Image image = blank(cols, rows);
    for (auto [row, col] : pixels) image.at(row, col) = 1;
    return image;
}

inline Image allForeground(int32_t cols, int32_t rows) {
    Image image{cols, rows, std::vector<int32_t>(size_t(cols) * size_t(rows), 1)};
    clearBorder(image);
    return image;
}

inline Image checkerboard(int32_t cols, int32_t rows) {
    Image image = blank(cols, rows);
    for (int32_t row = 0; row < rows; ++row)
        for (int32_t col = 0; col < cols; ++col) image.at(row, col) = (row + col) % 2;
    clearBorder(image);
    return image;
}

// Vertical strokes in columns 2, 4, 6, ... of the interior, joined along the
// interior's last row.
inline Image strokes(int32_t cols, int32_t rows) {
    Image image = blank(cols, rows);
    for (int32_t col = 2; col < cols - 2; col += 2)
        for (int32_t row = 2; row < rows - 2; ++row) image.at(row, col) = 1;
    for (int32_t col = 2; col < cols - 2; ++col) image.at(rows - 3, col) = 1;
    return image;
}

// Five blocks along a diagonal rising to the right, each holding its s and p.
inline Image staircase() {
    Image image = blank(16, 14);
    for (int32_t step = 0; step < 5; ++step) {
        const int32_t r = 10 - 2 * step, c = 2 + 2 * step;
        image.at(r + 1, c) = 1;  // s
        image.at(r, c + 1) = 1;  // p
    }
    return image;
}

struct Telling {
    const char* what;
    Image image;
    int32_t lastLabel;
    int32_t provisionalFour;   // Tessal's numLabelProv
    int32_t provisionalThree;  // sTessal's numLabelProv
};

inline const std::vector<Telling> kTelling = {
    {"10x10, a block touching three classes", withPixels(10, 10, {{3, 3}, {3, 6}, {5, 3}, {4, 4}, {4, 5}}), 1, 3, 3},
    {"all foreground 5x5", allForeground(5, 5), 1, 1, 1},
    {"all foreground 6x9", allForeground(6, 9), 1, 1, 1},
    {"all foreground 37x22", allForeground(37, 22), 1, 1, 1},
    {"checkerboard 12x11", checkerboard(12, 11), 1, 1, 1},
    {"checkerboard 7x6", checkerboard(7, 6), 1, 1, 1},
    {"checkerboard one pixel high", checkerboard(40, 5), 18, 18, 18},
    {"47x33 strokes", strokes(47, 33), 1, 22, 22},
    {"a U of two strokes",
     withPixels(
         12, 12,
         {{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {2, 7}, {3, 7}, {4, 7}, {5, 7}, {6, 7}, {6, 4}, {6, 5}, {6, 6}}),
     1, 2, 2},
    {"staircase", staircase(), 1, 1, 5},
    {"p below and left of k", withPixels(10, 8, {{3, 4}, {4, 3}}), 1, 1, 2},
    {"lone t with n and i set", withPixels(10, 10, {{4, 5}, {3, 6}, {5, 7}}), 2, 2, 3},
    {"lone t with n, i and h set", withPixels(10, 10, {{4, 5}, {3, 6}, {3, 5}, {5, 7}}), 2, 2, 2},
};
