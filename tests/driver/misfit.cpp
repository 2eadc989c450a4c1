// A labeller for the driver's cross-check tests: labels as Mirran does, then
// spoils its label image as the name it was started under says:
//   Renumber  numbers the components backwards (still agrees)
//   Merger    puts every component into one
//   Splitter  gives the last foreground pixel in raster order a label of its
//             own when its component has more pixels, and counts it
//   Outrange  does the same without counting it: a label above the count
//   Mover     gives that pixel, when its component has more pixels, the label
//             of another component: as many components, split otherwise
//   Miscount  claims one component more than it labelled
//   Blank     labels nothing, claiming no component
//   Framer    labels the top-left corner, in the frame, as component 1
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
    } else if (name == "Splitter" || name == "Outrange" || name == "Mover") {
        int32_t* last = nullptr;
        int32_t sameLabel = 0;
        each_pixel([&](int32_t& label) {
            if (label) last = &label;
        });
        if (last) each_pixel([&](int32_t& label) { sameLabel += label == *last; });
        if (sameLabel > 1 && name == "Mover") {
            if (lastLabel > 1) *last = *last == 1 ? 2 : 1;
        } else if (sameLabel > 1) {
            *last = lastLabel + 1;
            if (name == "Splitter") ++lastLabel;
        }
    } else if (name == "Miscount") {
        ++lastLabel;
    } else if (name == "Blank") {
        each_pixel([](int32_t& label) { label = 0; });
        lastLabel = 0;
    } else if (name == "Framer") {
        if (lastLabel > 0) imgOut[0][0] = 1;
    }
    return true;
}
