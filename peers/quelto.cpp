// Quelto: run-based two-scan labelling.
//
// The first scan cuts every row of the interior into runs, maximal stretches
// of foreground, and records each run's columns. A run [s, e) touches a run
// [ps, pe) of the row above 8-connectedly when ps <= e and pe >= s; since
// both rows' runs are sorted, one cursor into the row above finds every
// touching run. A run takes the class of the first run it touches and joins
// the classes of the others through an equivalence table: a union-find whose
// parents are never larger than their children (a root is the smallest label
// of its class), with path halving. A run that touches none opens a new
// provisional label. Flattening numbers the roots, and the second scan writes
// every run's final label over its columns, leaving the background alone.
//
// Numbering: provisional labels are issued in raster order of the runs'
// first pixels, so a class's root is the label of the run holding its
// component's first pixel, and the components are numbered in pixel-raster
// order of their first pixels. numLabelProv is the number of provisional
// labels issued, one per run that touches no run of the row above.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "clock/clock.h"
#include "clock/probe.h"
#include "image/image.h"
#include "image/memory.h"
#include "peers/peers.h"

namespace {

int32_t findRoot(int32_t* parent, int32_t label) {
    while (parent[label] != label) {
        parent[label] = parent[parent[label]];
        label = parent[label];
    }
    return label;
}

// Joins two classes given by their roots; returns the root of the joined class.
int32_t joinRoots(int32_t* parent, int32_t a, int32_t b) {
    if (a < b) {
        parent[b] = a;
        return a;
    }
    parent[a] = b;
    return b;
}

// The working arrays of one run, sized for the worst image of its size.
struct Runs {
    int32_t* bound = nullptr;     // per run: its first column, then the column after its last
    int32_t* label = nullptr;     // per run: its provisional label
    int32_t* rowFirst = nullptr;  // index of each row's first run
    int32_t* parent = nullptr;    // the equivalence table, entry 0 unused
    int32_t count = 0;            // runs found so far
    int32_t issued = 0;           // provisional labels issued so far

    // Allocates and touches every array for an image of rows x cols; false
    // when out of memory, nothing then held.
    bool allocate(int32_t rows, int32_t cols) {
        // A run ends at a background pixel, so a row of the interior holds at
        // most half its width (rounded up) of them. A run that opens a label has
        // background left of its first pixel and on the three pixels above it,
        // so those first pixels are never adjacent: at most one per 2x2 square.
        const size_t interiorCols = cols > 4 ? size_t(cols - 4) : 0;
        const size_t interiorRows = rows > 4 ? size_t(rows - 4) : 0;
        const size_t capacity = (interiorCols + 1) / 2 * interiorRows;
        const size_t labelCapacity = (interiorCols + 1) / 2 * ((interiorRows + 1) / 2);
        bound = static_cast<int32_t*>(allocate_ready((2 * capacity + 1) * sizeof(int32_t)));
        label = static_cast<int32_t*>(allocate_ready((capacity + 1) * sizeof(int32_t)));
        rowFirst = static_cast<int32_t*>(allocate_ready((size_t(rows > 0 ? rows : 0) + 1) * sizeof(int32_t)));
        parent = static_cast<int32_t*>(allocate_ready((labelCapacity + 1) * sizeof(int32_t)));
        if (!bound || !label || !rowFirst || !parent) {
            release();
            return false;
        }
        parent[0] = 0;
        return true;
    }

    void release() {
        std::free(bound);
        std::free(label);
        std::free(rowFirst);
        std::free(parent);
        bound = label = rowFirst = parent = nullptr;
    }
};

// Cuts the interior of one row into runs and writes their bounds to
// rowBound; returns the number of bounds, two per run. Every change between
// background and foreground is a run bound. The row goes through 64 pixels
// at a time as a bit mask, whose changes are found at once and read out
// lowest first; the border closes the last run.
int32_t cutRuns(const int32_t* in, int32_t colEnd, int32_t* rowBound) {
    int32_t bounds = 0;
    uint64_t carry = 0;  // the last pixel of the previous word
    for (int32_t base = 2; base <= colEnd; base += 64) {
        const int32_t pixels = std::min(64, colEnd + 1 - base);
        PROBE_COUNT(pixelReads, pixels);
        uint64_t word = 0;
        const int32_t* pixel = in + base;
        int32_t k = 0;
        for (; k + 8 <= pixels; k += 8) {
            const uint64_t eight = uint64_t(pixel[k] != 0) | uint64_t(pixel[k + 1] != 0) << 1 |
                                   uint64_t(pixel[k + 2] != 0) << 2 | uint64_t(pixel[k + 3] != 0) << 3 |
                                   uint64_t(pixel[k + 4] != 0) << 4 | uint64_t(pixel[k + 5] != 0) << 5 |
                                   uint64_t(pixel[k + 6] != 0) << 6 | uint64_t(pixel[k + 7] != 0) << 7;
            word |= eight << k;
        }
        for (; k < pixels; ++k) word |= uint64_t(pixel[k] != 0) << k;
        uint64_t changes = word ^ ((word << 1) | carry);
        carry = word >> 63;
        for (; changes; changes &= changes - 1) rowBound[bounds++] = base + std::countr_zero(changes);
    }
    return bounds;
}

// Gives the row's runs, whose `bounds` bounds follow the runs found so far,
// their provisional labels: the joined classes of the runs of the row above
// (runs aboveBegin to aboveEnd) that they touch, or a new label each.
void labelRuns(Runs& runs, int32_t bounds, int32_t aboveBegin, int32_t aboveEnd) {
    const int32_t* const bound = runs.bound;
    int32_t* const runLabel = runs.label;
    int32_t* const parent = runs.parent;
    const int32_t* const rowBound = bound + 2 * size_t(runs.count);
    int32_t count = runs.count, issued = runs.issued;
    int32_t above = aboveBegin;
    for (int32_t k = 0; k < bounds; k += 2) {
        const int32_t s = rowBound[k], e = rowBound[k + 1];
        while (above < aboveEnd && bound[2 * above + 1] < s) ++above;
        int32_t label = 0;
        int32_t touching = above;
        for (; touching < aboveEnd && bound[ptrdiff_t{2} * touching] <= e; ++touching) {
            const int32_t root = findRoot(parent, runLabel[touching]);
            PROBE_COUNT(joins, label != 0 && label != root);
            PROBE_COUNT(sameClass, label != 0 && label == root);
            label = label == 0 ? root : label == root ? label : joinRoots(parent, label, root);
        }
        // The last run touched may reach on under the next run too.
        if (touching > above) above = touching - 1;
        if (label == 0) {
            PROBE_COUNT(newLabels, 1);
            label = ++issued;
            parent[label] = label;
        }
        runLabel[count++] = label;
    }
    runs.count = count;
    runs.issued = issued;
}

// The first scan: every row of the interior cut into runs, each labelled
// against the row above.
void scanRuns(Runs& runs, int32_t rowEnd, int32_t colEnd) {
    int32_t aboveBegin = 0, aboveEnd = 0;  // the runs of the row above
    for (int32_t r = 2; r < rowEnd; ++r) {
        runs.rowFirst[r] = runs.count;
        const int32_t bounds = cutRuns(imgIn[r], colEnd, runs.bound + 2 * size_t(runs.count));
        labelRuns(runs, bounds, aboveBegin, aboveEnd);
        aboveBegin = runs.rowFirst[r];
        aboveEnd = runs.count;
    }
    if (rowEnd > 2) runs.rowFirst[rowEnd] = runs.count;
}

// Leaves every provisional label's final label in its parent entry, the
// roots numbered in increasing order; returns the number of components.
int32_t numberClasses(int32_t* parent, int32_t issued) {
    int32_t components = 0;
    for (int32_t label = 1; label <= issued; ++label)
        parent[label] = parent[label] < label ? parent[parent[label]] : ++components;
    return components;
}

// The second scan: every run's final label over its columns. Runs are
// written eight pixels at a time, so most take no loop: the stores may run
// past a run's end, and eight zeros after the run put the background back.
// Runs of a row go left to right, so a later run rewrites whatever the one
// before it overran; the zeros may reach into the border and the next row's
// start, still inside the image block, which is background or not yet
// written.
void writeRuns(const Runs& runs, int32_t rowEnd) {
    const int32_t* const bound = runs.bound;
    const int32_t* const runLabel = runs.label;
    const int32_t* const rowFirst = runs.rowFirst;
    const int32_t* const parent = runs.parent;
    const int32_t zeros[8] = {};
    for (int32_t r = 2; r < rowEnd; ++r) {
        int32_t* out = imgOut[r];
        for (int32_t k = rowFirst[r], last = rowFirst[r + 1]; k < last; ++k) {
            const int32_t label = parent[runLabel[k]];
            const int32_t labels[8] = {label, label, label, label, label, label, label, label};
            const int32_t s = bound[ptrdiff_t{2} * k], e = bound[ptrdiff_t{2} * k + 1];
            int32_t col = s;
            do {
                PROBE_COUNT(labelWrites, 8);
                std::memcpy(out + col, labels, sizeof labels);
                col += 8;
            } while (col < e);
            PROBE_COUNT(labelWrites, 8);
            std::memcpy(out + e, zeros, sizeof zeros);
        }
    }
}

}  // namespace

bool quelto() {
    const int32_t rowEnd = height - 2, colEnd = width - 2;
    Runs runs;
    if (!runs.allocate(height, width)) return false;
    // The second scan writes only the runs.
    for (int32_t row = 0; row < height; ++row) std::memset(imgOut[row], 0, sizeof(int32_t) * size_t(width));

    start_clock();
    PROBE_STAGE("first scan");
    scanRuns(runs, rowEnd, colEnd);
    PROBE_STAGE("resolution");
    const int32_t components = numberClasses(runs.parent, runs.issued);
    PROBE_STAGE("second scan");
    writeRuns(runs, rowEnd);
    numLabelProv = runs.issued;
    lastLabel = components;
    stop_clock();

    runs.release();
    return true;
}
