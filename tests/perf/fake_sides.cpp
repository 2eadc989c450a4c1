// Two stand-in sides for the A/B harness, in place of two revisions'
// routines: one routine, "Fake", whose time is fixed per side
// (FAKE_OLD_MS and FAKE_NEW_MS, 1 and 2 by default) and whose label image
// holds 1 on every foreground pixel, or, on the new side with FAKE_SPLIT
// set, 1 and 2 by column parity; with FAKE_SWAPPED set both sides split the
// pixels so, the new side numbering the two the other way round.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image/image.h"
#include "perf/ab/sides.h"

namespace {

struct FakeSide {
    const char* timeVariable;
    double defaultMs;
    bool splits;
    ImageMatrix in = nullptr, out = nullptr;
    int32_t rows = 0, cols = 0, components = 0;

    int find(const char* name) const { return std::strcmp(name, "Fake") == 0 ? 0 : -1; }
    void use(ImageMatrix images, ImageMatrix labels, int32_t r, int32_t c) {
        in = images;
        out = labels;
        rows = r;
        cols = c;
    }
    bool run(double* ms) {
        const char* given = std::getenv(timeVariable);
        *ms = given ? std::atof(given) : defaultMs;
        const bool swapped = std::getenv("FAKE_SWAPPED") != nullptr;
        const bool split = swapped || (splits && std::getenv("FAKE_SPLIT"));
        // The label of odd columns when split; even ones get the other.
        const int32_t odd = swapped && splits ? 1 : 2;
        components = 0;
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < cols; ++c) {
                out[r][c] = in[r][c] ? (split ? (c % 2 ? odd : 3 - odd) : 1) : 0;
                if (out[r][c] > components) components = out[r][c];
            }
        return true;
    }
};

FakeSide oldSide{"FAKE_OLD_MS", 1.0, false};
FakeSide newSide{"FAKE_NEW_MS", 2.0, true};

}  // namespace

extern "C" {
int ab0_find_routine(const char* name) { return oldSide.find(name); }
void ab0_use(ImageMatrix in, ImageMatrix out, int32_t rows, int32_t cols) { oldSide.use(in, out, rows, cols); }
bool ab0_run(int, double* ms) { return oldSide.run(ms); }
const int32_t* ab0_labels() { return oldSide.out[0]; }
int32_t ab0_components() { return oldSide.components; }
int ab1_find_routine(const char* name) { return newSide.find(name); }
void ab1_use(ImageMatrix in, ImageMatrix out, int32_t rows, int32_t cols) { newSide.use(in, out, rows, cols); }
bool ab1_run(int, double* ms) { return newSide.run(ms); }
const int32_t* ab1_labels() { return newSide.out[0]; }
int32_t ab1_components() { return newSide.components; }
}
