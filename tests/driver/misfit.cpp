// A labeller for the driver's cross-check tests: labels as Mirran does, then
// spoils its label image as the name it was started under says:
//   Renumber  numbers the components backwards (still agrees)
//   Merger    puts every component into one
//   Splitter  gives the last foreground pixel in raster order a label of its
//             own when its component has more pixels, claiming the same count
//   Miscount  claims one component more than it labelled
// Any other name keeps Mirran's labels.

#include "tests/driver/misfit.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "image/image.h"
#include "peers/peers.h"

namespace {

template <class Visit>
void each_pixel(Visit&& visit) {
    for (int32_t row = 0; row < height; ++row)
        for (int32_t col = 0; col < width; ++col) visit(imgOut[row][col]);
}

}  // namespace

bool misfit() {
    if (!mirran()) return false;
    const std::string name = program_invocation_short_name;
    if (name == "Renumber") {
        each_pixel([](int32_t& label) {
            if (label) label = lastLabel + 1 - label;
        });
    } else if (name == "Merger") {
        each_pixel([](int32_t& label) {
            if (label) label = 1;
        });
        lastLabel = lastLabel > 0 ? 1 : 0;
    } else if (name == "Splitter") {
        int32_t* last = nullptr;
        int32_t sameLabel = 0;
        each_pixel([&](int32_t& label) {
            if (label) last = &label;
        });
        if (last) each_pixel([&](int32_t& label) { sameLabel += label == *last; });
        if (sameLabel > 1) *last = lastLabel + 1;
    } else if (name == "Miscount") {
        ++lastLabel;
    }
    return true;
}
