/*
 * Puts arbitrary bytes through two decoders and then through the steps that use their results,
 * returning the first inconsistency as text. A refusal is a normal outcome as long as its reason
 * is one line. For accepted input each stage feeds the next: decoding, histogram, threshold and
 * bitmap for pictures; parsing, compacting, colouring and rendering for label images.
 */
#include "tests/fuzz/tool_checks.h"

#include <array>
#include <vector>

#include "tools/colourise/colourise.h"
#include "tools/convert/convert.h"

namespace {

// An empty result means the reason is acceptable, so callers return it directly and a
// well-explained refusal ends as a clean run.
std::string oneLine(const std::string& reason) {
    if (reason.empty() || reason.find_first_of("\n\r") != std::string::npos)
        return "reason is not one line: \"" + reason + "\"";
    return {};
}

// Larger pictures are the tool's own tests' business: here they would only
// spend the fuzzer's memory. The decoder refuses them after their header.
constexpr long kMaxPixels = 1L << 22;

}  // namespace

std::string checkPicture(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    GreyImage image;
    std::string error;
    if (!decode_image(bytes, image, error, kMaxPixels)) return oneLine(error);
    if (image.width < 1 || image.height < 1)
        return "decoded a " + std::to_string(image.width) + " x " + std::to_string(image.height) + " image";
    if (image.grey.size() != size_t(image.width) * size_t(image.height))
        return "decoded " + std::to_string(image.grey.size()) + " grey levels for a " + std::to_string(image.width) +
               " x " + std::to_string(image.height) + " image";
    std::array<uint64_t, 256> histogram{};
    for (uint8_t grey : image.grey) ++histogram[grey];
    const int threshold = otsu_threshold(histogram);
    // 255 is out of range too: with foreground at or below the threshold, it would select all 256
    // levels.
    if (threshold < 0 || threshold > 254) return "threshold " + std::to_string(threshold);
    const Bitmap bitmap = binarise(image, threshold, Foreground::dark);
    // At threshold 100, grey 100 must give 1 and grey 101 must give 0.
    for (size_t p = 0; p < bitmap.pixels.size(); ++p)
        if (bitmap.pixels[p] != (image.grey[p] <= threshold))
            return "pixel " + std::to_string(p) + " binarised wrongly";
    return {};
}

std::string checkLabelImage(const uint8_t* data, size_t size) {
    LabelImage image;
    std::string error;
    const char* text = reinterpret_cast<const char*>(data);
    if (!parse_label_image(text, text + size, image, error)) return oneLine(error);
    if (image.labels.size() != size_t(image.width) * size_t(image.height)) return "label count does not match the size";
    // compact_labels rewrites image.labels in place, so the parsed labels are copied first for the
    // comparison below.
    const std::vector<int32_t> original = image.labels;
    const std::vector<int32_t> numbers = compact_labels(image);
    for (size_t k = 0; k < original.size(); ++k) {
        const int32_t label = image.labels[k];
        // numbers[k - 1] is the parsed label that became k, and 0 stays 0: 0 7 7 40 may become 0 1
        // 1 2 with numbers 7, 40. The range tests come first because the last test indexes
        // numbers.
        if (label < 0 || size_t(label) > numbers.size() || (label == 0) != (original[k] == 0) ||
            (label && numbers[size_t(label) - 1] != original[k]))
            return "label " + std::to_string(original[k]) + " compacted to " + std::to_string(label);
    }
    const std::vector<uint16_t> colours = assign_colours(numbers, neighbour_pairs(image, 3));
    // Colours are indexed by compact label, and label 0 takes the extra entry.
    if (colours.size() != numbers.size() + 1) return "one colour per label expected";
    for (uint16_t colour : colours)
        if (colour >= palette().size()) return "colour " + std::to_string(colour) + " is not in the palette";
    // The window covers the whole image at three bytes a pixel, so 4 x 2 labels must give 24
    // bytes.
    const std::vector<uint8_t> rgb = render(image, colours, 0, 0, image.width, image.height);
    if (rgb.size() != original.size() * 3) return "picture of the wrong size";
    return {};
}
