/*
 * Decodes the bytes with both decode_bitmap and plainRead, reports the first disagreement as text,
 * and hands an accepted image to the kRoutines entries in turn. Data moves through globals:
 * decode_bitmap leaves its result in width, height, numObjects and imgIn, and checkLabelling then
 * gives each routine fresh imgIn and imgOut buffers. checkLabelling doesn't set width or height,
 * so it has to follow an accepted read of the same image. Because of these shared globals, two
 * checks can't run at the same time.
 */
#include "tests/fuzz/check.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "image/image.h"
#include "labeller/routines.h"
#include "labeller/write_labels.h"
#include "tests/fuzz/plain_reader.h"
#include "tests/support/images.h"

namespace {

// The block labellers number components by their first 2x2 block, the
// others by their first pixel.
bool numbersByBlocks(std::string_view name) { return name == "Tessal" || name == "sTessal"; }

// Turns a row-major index into row, then column: index 16 in a 7-column image is pixel (2, 2).
// cols must not be zero.
std::string where(size_t index, int32_t cols) {
    return "pixel (" + std::to_string(index / size_t(cols)) + ", " + std::to_string(index % size_t(cols)) + ")";
}

// Stops at the first routine with a problem and returns an empty string when all agree with the
// reference.
std::string checkLabelling(const Image& image) {
    const Labelling reference = referenceLabels(image);
    const std::vector<int32_t> pixelOrder = pixelRasterNumbering(reference);
    // Opened once per process, as this runs for each accepted input. If the open fails, the writer
    // step is skipped.
    static FILE* const nullStream = std::fopen("/dev/null", "w");
    for (const RoutineEntry& routine : kRoutines) {
        imgIn = allocate_image(image.height, image.width);
        imgOut = allocate_image(image.height, image.width);
        if (!imgIn || !imgOut) return "out of memory for a " + std::to_string(image.pixels.size()) + "-pixel image";
        std::copy(image.pixels.begin(), image.pixels.end(), imgIn[0]);
        // No label is negative, so a pixel the routine leaves unwritten shows up as a mismatch,
        // even where background 0 is expected.
        std::fill(imgOut[0], imgOut[0] + image.pixels.size(), -7);
        // Impossible counts, so values left by the previous routine can't pass for this one's.
        lastLabel = numLabelProv = -3;
        std::string problem;
        if (!routine.run()) {
            problem = "failed";
        } else if (!std::equal(image.pixels.begin(), image.pixels.end(), imgIn[0])) {
            problem = "changed the input image";
        } else if (lastLabel != reference.lastLabel) {
            problem = "gave " + std::to_string(lastLabel) + " components, not " + std::to_string(reference.lastLabel);
        } else if (numLabelProv < lastLabel) {
            // Merging can only lower the number of labels, so fewer provisional labels than
            // components is impossible.
            problem = "issued " + std::to_string(numLabelProv) + " provisional labels for " +
                      std::to_string(lastLabel) + " components";
        } else {
            // The two numberings can differ for the same components: with pixels (3, 10) and (2,
            // 20), both in the block row starting at row 2, block order gives label 1 to the
            // first, pixel order to the second.
            const std::vector<int32_t>& expected = numbersByBlocks(routine.name) ? reference.labels : pixelOrder;
            const auto [want, got] = std::mismatch(expected.begin(), expected.end(), imgOut[0]);
            if (want != expected.end())
                problem = where(size_t(want - expected.begin()), image.width) + " labelled " + std::to_string(*got) +
                          ", not " + std::to_string(*want);
        }
        // The writer once per image: every result was just compared exactly.
        if (problem.empty() && nullStream && &routine == &kRoutines.front()) {
            // Must come before imgOut is freed, since the writer is given only the stream and
            // takes the labels from the globals.
            write_labels(nullStream);
            if (std::ferror(nullStream)) problem = "label image could not be written to a null stream";
            // The stream outlives this image, so an error left set would be blamed on later ones.
            std::clearerr(nullStream);
        }
        // Freed before the problem is returned, so a failing routine releases its buffers too.
        free_image(imgIn);
        free_image(imgOut);
        imgIn = imgOut = nullptr;
        if (!problem.empty())
            return std::string(routine.name) + " on a " + std::to_string(image.width) + " x " +
                   std::to_string(image.height) + " image: " + problem;
    }
    return {};
}

}  // namespace

std::vector<std::string> checkedRoutines() {
    std::vector<std::string> names;
    for (const RoutineEntry& routine : kRoutines) names.emplace_back(routine.name);
    return names;
}

std::string checkInput(const uint8_t* data, size_t size) {
    const PlainImage expected = plainRead(data, size);

    // Values no reader leaves, to see that a refused file changes nothing.
    width = -11;
    height = -12;
    numObjects = -13;
    imgIn = nullptr;
    const ReadResult read = decode_bitmap(data, size);

    if (!read.ok) {
        if (expected.ok)
            return "refused a " + std::to_string(expected.width) + " x " + std::to_string(expected.height) +
                   " image as: " + read.reason;
        // Any one changed value is enough to fail, including an imgIn that was allocated and left
        // behind.
        if (width != -11 || height != -12 || numObjects != -13 || imgIn != nullptr)
            return "a refused file changed the image globals";
        if (read.reason.empty() || read.reason.find_first_of("\n\r") != std::string::npos)
            return "reason is not one line: \"" + read.reason + "\"";
        return {};
    }
    // Takes the buffer over from the global, which checkLabelling will reuse; it is freed below
    // whatever the comparison finds.
    const ImageMatrix image = imgIn;
    imgIn = nullptr;
    Image got{width, height, {}};
    std::string problem;
    if (!expected.ok) {
        problem = "accepted a " + std::to_string(width) + " x " + std::to_string(height) +
                  " image that a plain decoding refuses";
    } else if (width != expected.width || height != expected.height) {
        problem = "read a " + std::to_string(width) + " x " + std::to_string(height) + " image, not " +
                  std::to_string(expected.width) + " x " + std::to_string(expected.height);
    } else if (numObjects != expected.ones) {
        problem = "counted " + std::to_string(numObjects) + " foreground pixels, not " + std::to_string(expected.ones);
    } else {
        // Sizes are known to agree here, so the plain decoding's pixel count is also width *
        // height. The copy lets the buffer be freed before labelling.
        got.pixels.assign(image[0], image[0] + expected.pixels.size());
        for (int32_t row = 1; row < height && problem.empty(); ++row)
            if (image[row] != image[row - 1] + width) problem = "row " + std::to_string(row) + " is not contiguous";
        const auto [want, have] = std::mismatch(expected.pixels.begin(), expected.pixels.end(), got.pixels.begin());
        // A row layout problem found above is kept rather than overwritten.
        if (problem.empty() && want != expected.pixels.end())
            problem = where(size_t(want - expected.pixels.begin()), width) + " read as " + std::to_string(*have) +
                      ", not " + std::to_string(*want);
    }
    free_image(image);
    if (!problem.empty()) return "reader: " + problem;
    return checkLabelling(got);
}
