// Dorvik: single-scan labelling by contour tracing.
//
// The scan visits the interior in raster order and, at a foreground pixel p:
//  1. if p has no label and the pixel above is background, p is the first
//     pixel of a new component and starts its outer contour: p takes a new
//     label and the whole outer contour is traced and labelled at once;
//  2. if the pixel below is background and not yet marked, p starts an inner
//     contour (the top of a hole): p takes the left pixel's label if it has
//     none yet, and the whole inner contour is traced with that label;
//  3. otherwise an unlabelled p is inside its component and takes the label
//     of the pixel to its left.
// The tracer walks clockwise round the neighbours from a direction set by
// where it came from and marks every background pixel it passes. Those marks
// are what stop step 2 from tracing a hole a second time, and they make the
// exterior below an outer contour count as traced. A tracer that finds no
// foreground neighbour has met a single pixel; a contour that passes through
// its start more than once (a one-pixel line) ends only when the start is
// about to be left towards the second point again.
//
// Marks live in the label image as negative values. Only step 2 reads them,
// one row below the scan, and a trace started on row r marks no row above
// r - 1, so a row is cleared of its marks as soon as the row below it is done.
//
// Numbering: labels are issued as components are met, in pixel-raster order
// of their first pixels, and are final at once; numLabelProv equals lastLabel.
//
// Pixels are addressed by their index in the one block every image is held
// in, so neighbours are fixed offsets; the background border keeps every
// neighbour of an interior pixel inside the image.

#include <cstddef>
#include <cstring>

#include "clock/clock.h"
#include "clock/probe.h"
#include "image/image.h"
#include "peers/peers.h"

namespace {

constexpr int32_t kMarked = -1;  // background met by the tracer
constexpr int kOuterStart = 7;   // first look up and right: nothing above or left is foreground
constexpr int kInnerStart = 3;   // first look down and left, into the hole's side

struct Tracer {
    const int32_t* in;
    int32_t* out;
    ptrdiff_t step[8];  // clockwise from the right: E, SE, S, SW, W, NW, N, NE

    explicit Tracer(int32_t cols)
        : in(imgIn[0]), out(imgOut[0]), step{1, cols + 1, cols, cols - 1, -1, -cols - 1, -cols, -cols + 1} {}

    // The next contour point after p, looking clockwise from direction dir and
    // marking the background passed; dir becomes the direction taken. p itself
    // when it has no foreground neighbour.
    ptrdiff_t next(ptrdiff_t p, int& dir) const {
        for (int turn = 0; turn < 8; ++turn) {
            const ptrdiff_t q = p + step[dir];
            PROBE_COUNT(pixelReads, 1);
            if (in[q]) return q;
            PROBE_COUNT(labelWrites, 1);
            out[q] = kMarked;
            dir = (dir + 1) & 7;
        }
        return p;
    }

    // Labels the contour through `first` (already labelled), searching first in direction dir.
    void trace(ptrdiff_t first, int32_t label, int dir) const {
        const ptrdiff_t second = next(first, dir);
        if (second == first) return;
        ptrdiff_t p = second;
        for (;;) {
            PROBE_COUNT(labelWrites, 1);
            out[p] = label;
            // Restart two steps clockwise of the way back to the previous point.
            dir = (dir + 6) & 7;
            const ptrdiff_t q = next(p, dir);
            if (p == first && q == second) return;
            p = q;
        }
    }
};

void clearMarks(int32_t* row, int32_t cols) {
    PROBE_COUNT(labelReads, cols);
    PROBE_COUNT(labelWrites, cols);
    for (int32_t c = 0; c < cols; ++c) row[c] = row[c] < 0 ? 0 : row[c];
}

}  // namespace

bool dorvik() {
    const int32_t rowEnd = height - 2, colEnd = width - 2, cols = width;
    // Unlabelled and unmarked are both 0, so the labels start as background.
    for (int32_t row = 0; row < height; ++row) std::memset(imgOut[row], 0, sizeof(int32_t) * size_t(width));

    start_clock();
    PROBE_STAGE("scan");
    int32_t components = 0;
    if (rowEnd > 2 && colEnd > 2) {
        const Tracer tracer(cols);
        const int32_t* in = tracer.in;
        int32_t* out = tracer.out;
        for (int32_t r = 2; r < rowEnd; ++r) {
            const ptrdiff_t rowStart = ptrdiff_t(r) * cols;
            PROBE_COUNT(pixelReads, colEnd - 2);
            for (ptrdiff_t p = rowStart + 2, last = rowStart + colEnd; p < last; ++p) {
                if (!in[p]) continue;
                PROBE_COUNT(labelReads, 1);
                int32_t label = out[p];
                PROBE_COUNT(pixelReads, label == 0);
                if (label == 0 && !in[p - cols]) {
                    PROBE_COUNT(newLabels, 1);
                    PROBE_COUNT(labelWrites, 1);
                    label = ++components;
                    out[p] = label;
                    tracer.trace(p, label, kOuterStart);
                }
                PROBE_COUNT(pixelReads, 1);
                PROBE_COUNT(labelReads, !in[p + cols]);
                if (!in[p + cols] && out[p + cols] == 0) {
                    PROBE_COUNT(labelReads, label == 0);
                    PROBE_COUNT(labelWrites, label == 0);
                    if (label == 0) out[p] = label = out[p - 1];
                    tracer.trace(p, label, kInnerStart);
                } else if (label == 0) {
                    PROBE_COUNT(labelReads, 1);
                    PROBE_COUNT(labelWrites, 1);
                    out[p] = out[p - 1];
                }
            }
            clearMarks(out + rowStart - cols, cols);
        }
        clearMarks(out + ptrdiff_t(rowEnd - 1) * cols, cols);
        clearMarks(out + ptrdiff_t(rowEnd) * cols, cols);
    }
    lastLabel = components;
    numLabelProv = components;
    stop_clock();
    return true;
}
