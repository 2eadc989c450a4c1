// An example labeller: a plain two-pass labelling with a union-find, written
// for clarity rather than speed, to show how one's own routine becomes a
// labeller program (README, "Add your own labeller").
//
// The first pass visits the interior in raster order. A foreground pixel
// takes the smallest label among its four scanned 8-neighbours (up-left, up,
// up-right, left) and records that all of their labels are equivalent; with
// none of them foreground it takes a new label. In the union-find every
// parent is smaller than its child, so each class's root is its smallest
// label, and numbering the roots in increasing order numbers the components
// in raster order of their first pixels. The second pass writes each pixel's
// final label.

#include "examples/union_find.h"

#include <cstdlib>
#include <cstring>

#include "clock/clock.h"
#include "image/image.h"
#include "image/memory.h"

namespace {

// The root of `label`'s class, halving the path on the way up.
int32_t root_of(int32_t* parent, int32_t label) {
    while (parent[label] != label) {
        parent[label] = parent[parent[label]];
        label = parent[label];
    }
    return label;
}

void join(int32_t* parent, int32_t a, int32_t b) {
    a = root_of(parent, a);
    b = root_of(parent, b);
    if (a < b) parent[b] = a;
    if (b < a) parent[a] = b;
}

}  // namespace

bool union_find_labelling() {
    // A new label goes only to a pixel whose scanned neighbours are all
    // background, so no two of them touch: at most one per 2x2 square.
    const size_t cols = size_t(width), rows = size_t(height);
    const size_t capacity = ((cols + 1) / 2) * ((rows + 1) / 2) + 1;
    // Working memory ready and the label image cleared before the clock, as
    // every labeller does, so that the time is the labelling alone.
    auto* parent = static_cast<int32_t*>(allocate_ready(capacity * sizeof(int32_t)));
    if (!parent) return false;
    for (size_t row = 0; row < rows; ++row) std::memset(imgOut[row], 0, cols * sizeof(int32_t));
    parent[0] = 0;

    start_clock();
    int32_t issued = 0;
    for (int32_t r = 2; r < height - 2; ++r)
        for (int32_t c = 2; c < width - 2; ++c) {
            if (!imgIn[r][c]) continue;
            const int32_t scanned[4] = {imgOut[r - 1][c - 1], imgOut[r - 1][c], imgOut[r - 1][c + 1], imgOut[r][c - 1]};
            int32_t label = 0;
            for (int32_t neighbour : scanned)
                if (neighbour && (!label || neighbour < label)) label = neighbour;
            if (!label) {
                label = ++issued;
                parent[label] = label;
            }
            for (int32_t neighbour : scanned)
                if (neighbour) join(parent, label, neighbour);
            imgOut[r][c] = label;
        }
    // Ascending, each label's parent already holds its final label.
    int32_t components = 0;
    for (int32_t label = 1; label <= issued; ++label)
        parent[label] = parent[label] == label ? ++components : parent[parent[label]];
    for (int32_t r = 2; r < height - 2; ++r)
        for (int32_t c = 2; c < width - 2; ++c) imgOut[r][c] = parent[imgOut[r][c]];
    numLabelProv = issued;
    lastLabel = components;
    stop_clock();

    std::free(parent);
    return true;
}
