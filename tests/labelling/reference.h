#pragma once

// Provisional-label counts that a block labeller must reach, derived from
// the pixels alone: a foreground block takes a new label exactly when none of
// the neighbour blocks it looks at holds a pixel adjacent to one of its own.

#include "tests/support/images.h"

struct BlockCounts {
    int32_t fourNeighbour = 0;   // looking at P, Q, R and S
    int32_t threeNeighbour = 0;  // looking at P, Q and S
};

inline BlockCounts newLabelBlocks(const Image& image) {
    auto fg = [&](int32_t row, int32_t col) {
        return row >= 0 && col >= 0 && row < image.height && col < image.width && image.at(row, col);
    };
    // Some foreground pixel of block (r1, c1) is 8-adjacent to one of block (r2, c2).
    auto linked = [&](int32_t r1, int32_t c1, int32_t r2, int32_t c2) {
        for (int32_t y1 = r1; y1 < r1 + 2; ++y1)
            for (int32_t x1 = c1; x1 < c1 + 2; ++x1)
                for (int32_t y2 = r2; y2 < r2 + 2; ++y2)
                    for (int32_t x2 = c2; x2 < c2 + 2; ++x2)
                        if (fg(y1, x1) && fg(y2, x2) && std::abs(y1 - y2) <= 1 && std::abs(x1 - x2) <= 1) return true;
        return false;
    };
    BlockCounts counts;
    for (int32_t r = 2; r + 2 < image.height; r += 2)
        for (int32_t c = 2; c + 2 < image.width; c += 2) {
            if (!fg(r, c) && !fg(r, c + 1) && !fg(r + 1, c) && !fg(r + 1, c + 1)) continue;
            const bool p = linked(r, c, r - 2, c - 2), q = linked(r, c, r - 2, c);
            const bool rr = linked(r, c, r - 2, c + 2), s = linked(r, c, r, c - 2);
            counts.fourNeighbour += !(p || q || rr || s);
            counts.threeNeighbour += !(p || q || s);
        }
    return counts;
}
