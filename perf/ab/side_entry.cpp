// One revision's labelling routines behind plain C names, compiled against
// that revision's headers with AB_PREFIX set (ab0_ for the old side, ab1_ for
// the new). ab.sh links it with the revision's libraries into one object and
// leaves only these names global, so that two revisions' routines, their
// image globals and their inline code live side by side in one program.
// Both sides work on the harness's images.

#include <cstdint>
#include <string_view>

#include "image/image.h"
#include "labeller/routines.h"
// Beside this file, not under the include root: that is the other
// revision's tree, which may have no such header.
#include "sides.h"

extern double tempo;  // the labelling clock's last time, ms

#define AB_JOIN2(a, b) a##b
#define AB_JOIN(a, b) AB_JOIN2(a, b)
#define AB_NAME(name) AB_JOIN(AB_PREFIX, name)

extern "C" {

// Index of the routine of program `name` in this revision's table, or -1.
int AB_NAME(find_routine)(const char* name) {
    for (size_t k = 0; k < kRoutines.size(); ++k)
        if (kRoutines[k].name == std::string_view(name)) return int(k);
    return -1;
}

// The routines of this side label `in` into `out` (rows x cols, border
// included), matrices that the harness owns and both sides share: the two
// sides read and write the very same memory, so where the images lie in the
// caches and pages is no difference between them.
void AB_NAME(use)(ImageMatrix in, ImageMatrix out, int32_t rows, int32_t cols) {
    imgIn = in;
    imgOut = out;
    width = cols;
    height = rows;
}

// Runs routine `index` once; its own clock's time in `ms`.
bool AB_NAME(run)(int index, double* ms) {
    if (!kRoutines[size_t(index)].run()) return false;
    *ms = tempo;
    return true;
}

const int32_t* AB_NAME(labels)() { return imgOut[0]; }
int32_t AB_NAME(components)() { return lastLabel; }
}
