// Varnel: pixel-based two-scan labelling.
//
// The first scan visits the interior in raster order. A foreground pixel x
// decides its provisional label from the labels already given to the
// scanned part of its 8-neighbourhood,
//
//     a b c
//     d x
//
// through a decision tree that reads as few of them as it can: b touches a,
// c and d, so when b is foreground it alone is read; otherwise c and a (or
// c and d) are the only pairs that may belong to different classes and need
// a merge. Equivalences go into an array union-find in which every parent is
// no larger than its child, so a class's root is its smallest label, with
// path compression on every merge. Flattening then numbers the roots, and
// the second scan replaces every provisional label by its final one.
//
// Numbering: provisional labels are issued in raster order, so the root of a
// component's class is the label of its first pixel, and numbering the roots
// in increasing order numbers the components in pixel-raster order of their
// first pixels. numLabelProv is the number of provisional labels issued.

#include <cstdlib>
#include <cstring>

#include "clock/clock.h"
#include "clock/probe.h"
#include "image/image.h"
#include "image/memory.h"
#include "peers/peers.h"

namespace {

int32_t findRoot(const int32_t* parent, int32_t label) {
    while (parent[label] < label) label = parent[label];
    return label;
}

// Points every label on the path from `label` up to its root at `root`.
void setRoot(int32_t* parent, int32_t label, int32_t root) {
    while (parent[label] < label) {
        const int32_t up = parent[label];
        parent[label] = root;
        label = up;
    }
    parent[label] = root;
}

// Joins the classes of a and b and returns the root of the joined class.
int32_t unite(int32_t* parent, int32_t a, int32_t b) {
    int32_t root = findRoot(parent, a);
    PROBE_COUNT(sameClass, a == b);
    if (a != b) {
        const int32_t other = findRoot(parent, b);
        PROBE_COUNT(joins, other != root);
        PROBE_COUNT(sameClass, other == root);
        if (other < root) root = other;
        setRoot(parent, b, root);
    }
    setRoot(parent, a, root);
    return root;
}

}  // namespace

bool varnel() {
    const int32_t rowEnd = height - 2, colEnd = width - 2;
    // A new label needs a, b, c and d all background, so the pixels that
    // take one are never adjacent: at most one per 2x2 square of the interior.
    const size_t interiorCols = colEnd > 2 ? size_t(colEnd - 2) : 0;
    const size_t interiorRows = rowEnd > 2 ? size_t(rowEnd - 2) : 0;
    const size_t capacity = ((interiorCols + 1) / 2) * ((interiorRows + 1) / 2) + 1;
    auto* parent = static_cast<int32_t*>(allocate_ready(capacity * sizeof(int32_t)));
    if (!parent) return false;
    parent[0] = 0;
    // The first scan reads the labels of the border and writes only
    // foreground pixels, so the whole label image starts as background.
    for (int32_t row = 0; row < height; ++row) std::memset(imgOut[row], 0, sizeof(int32_t) * size_t(width));

    start_clock();
    PROBE_STAGE("first scan");
    int32_t issued = 0;
    for (int32_t r = 2; r < rowEnd; ++r) {
        const int32_t* in = imgIn[r];
        const int32_t* up = imgOut[r - 1];
        int32_t* out = imgOut[r];
        PROBE_COUNT(pixelReads, colEnd > 2 ? colEnd - 2 : 0);
        for (int32_t c = 2; c < colEnd; ++c) {
            if (!in[c]) continue;
            int32_t label;
            if (up[c]) {
                PROBE_COUNT(labelReads, 1);
                label = up[c];
            } else if (up[c + 1]) {
                if (up[c - 1]) {
                    PROBE_COUNT(labelReads, 3);
                    label = unite(parent, up[c + 1], up[c - 1]);
                } else if (out[c - 1]) {
                    PROBE_COUNT(labelReads, 4);
                    label = unite(parent, up[c + 1], out[c - 1]);
                } else {
                    PROBE_COUNT(labelReads, 4);
                    label = up[c + 1];
                }
            } else if (up[c - 1]) {
                PROBE_COUNT(labelReads, 3);
                label = up[c - 1];
            } else if (out[c - 1]) {
                PROBE_COUNT(labelReads, 4);
                label = out[c - 1];
            } else {
                PROBE_COUNT(labelReads, 4);
                PROBE_COUNT(newLabels, 1);
                label = ++issued;
                parent[label] = label;
            }
            PROBE_COUNT(labelWrites, 1);
            out[c] = label;
        }
    }
    // Parents precede their children, so one ascending sweep leaves every
    // label's final label in place of its parent.
    PROBE_STAGE("resolution");
    int32_t components = 0;
    for (int32_t label = 1; label <= issued; ++label)
        parent[label] = parent[label] < label ? parent[parent[label]] : ++components;
    PROBE_STAGE("second scan");
    for (int32_t r = 2; r < rowEnd; ++r) {
        int32_t* out = imgOut[r];
        PROBE_COUNT(labelReads, colEnd > 2 ? colEnd - 2 : 0);
        PROBE_COUNT(labelWrites, colEnd > 2 ? colEnd - 2 : 0);
        for (int32_t c = 2; c < colEnd; ++c) out[c] = parent[out[c]];  // parent[0] keeps background 0
    }
    numLabelProv = issued;
    lastLabel = components;
    stop_clock();

    std::free(parent);
    return true;
}
