// Mirran: breadth-first flood fill.
//
// The scan visits the interior in raster order. The first unlabelled
// foreground pixel of a component takes a new label and seeds a queue; every
// pixel taken from the queue labels and enqueues its unlabelled foreground
// 8-neighbours. A pixel is labelled when it is enqueued, so it enters the
// queue once, and the queue, emptied per component, never holds more than
// the interior. No recursion: any component size is fine.
//
// Numbering: components are numbered as the scan meets them, in pixel-raster
// order of their first pixels, and the labels are final at once;
// numLabelProv equals lastLabel.
//
// Pixels are addressed by their index in the one block every image is held
// in; the background border keeps every neighbour of an interior pixel
// inside the image.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "clock/clock.h"
#include "clock/probe.h"
#include "image/image.h"
#include "image/memory.h"
#include "peers/peers.h"

bool mirran() {
    const int32_t rowEnd = height - 2, colEnd = width - 2, cols = width;
    const size_t interiorCols = colEnd > 2 ? size_t(colEnd - 2) : 0;
    const size_t interiorRows = rowEnd > 2 ? size_t(rowEnd - 2) : 0;
    // Queue entries are pixel indices; they must fit in 32 bits.
    if (size_t(cols > 0 ? cols : 0) * size_t(height > 0 ? height : 0) > UINT32_MAX) return false;
    auto* queue = static_cast<uint32_t*>(allocate_ready((interiorCols * interiorRows + 1) * sizeof(uint32_t)));
    if (!queue) return false;
    // 0 marks a pixel not yet reached.
    for (int32_t row = 0; row < height; ++row) std::memset(imgOut[row], 0, sizeof(int32_t) * size_t(width));

    start_clock();
    PROBE_STAGE("scan");
    int32_t components = 0;
    if (interiorCols && interiorRows) {
        const int32_t* in = imgIn[0];
        int32_t* out = imgOut[0];
        const ptrdiff_t above = -ptrdiff_t(cols), below = cols;
        for (int32_t r = 2; r < rowEnd; ++r) {
            const uint32_t rowStart = uint32_t(r) * uint32_t(cols);
            PROBE_COUNT(pixelReads, colEnd - 2);
            for (uint32_t seed = rowStart + 2, last = rowStart + uint32_t(colEnd); seed < last; ++seed) {
                PROBE_COUNT(labelReads, in[seed] != 0);
                if (!in[seed] || out[seed]) continue;
                PROBE_COUNT(newLabels, 1);
                PROBE_COUNT(labelWrites, 1);
                const int32_t label = ++components;
                out[seed] = label;
                size_t head = 0, tail = 0;
                queue[tail++] = seed;
                while (head < tail) {
                    const uint32_t p = queue[head++];
                    auto visit = [&](ptrdiff_t offset) {
                        const uint32_t q = uint32_t(ptrdiff_t(p) + offset);
                        PROBE_COUNT(pixelReads, 1);
                        PROBE_COUNT(labelReads, in[q] != 0);
                        if (in[q] && !out[q]) {
                            PROBE_COUNT(labelWrites, 1);
                            out[q] = label;
                            queue[tail++] = q;
                        }
                    };
                    visit(above - 1);
                    visit(above);
                    visit(above + 1);
                    visit(-1);
                    visit(1);
                    visit(below - 1);
                    visit(below);
                    visit(below + 1);
                }
            }
        }
    }
    lastLabel = components;
    numLabelProv = components;
    stop_clock();

    std::free(queue);
    return true;
}
