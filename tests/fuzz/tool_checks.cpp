#include "tests/fuzz/tool_checks.h"

#include <array>
#include <vector>

#include <stb_image.h>

#include "tools/colourise/colourise.h"
#include "tools/convert/convert.h"

namespace {

std::string oneLine(const std::string& reason) {
    if (reason.empty() || reason.find_first_of("\n\r") != std::string::npos)
        return "reason is not one line: \"" + reason + "\"";
    return {};
}

// Larger pictures are the tool's own tests' business: here they would only
// spend the fuzzer's memory.
constexpr long kMaxPixels = 1L << 22;

}  // namespace

std::string checkPicture(const uint8_t* data, size_t size) {
    // The packaged stb_image (2.27) reads out of bounds in its Huffman
    // decoding of corrupt JPEG bit streams, past anything a cheap check of
    // the file could see; JPEGs are left to it, as the README says.
    size_t fill = 0;
    while (fill < size && data[fill] == 0xFF) ++fill;
    if (fill > 0 && fill < size && data[fill] == 0xD8) return {};
    int w = 0, h = 0, channels = 0;
    // stb's header reading has the same faults as its decoding, so it only
    // sees what decode_image would let through.
    const bool netpbm = size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6';  // decoded by tobitmap
    if (!netpbm && png_chunks_fit(data, size) && jpeg_tables_fit(data, size) && tga_pixels_fit(data, size) &&
        bmp_pixels_fit(data, size)) {
        if (stbi_info_from_memory(data, int(size), &w, &h, &channels) && long(w) * long(h) > kMaxPixels) return {};
    }
    const std::vector<uint8_t> bytes(data, data + size);
    GreyImage image;
    std::string error;
    if (!decode_image(bytes, image, error)) return oneLine(error);
    if (image.width < 1 || image.height < 1) return "decoded a " + std::to_string(image.width) + " x " +
                                                    std::to_string(image.height) + " image";
    if (image.grey.size() != size_t(image.width) * size_t(image.height))
        return "decoded " + std::to_string(image.grey.size()) + " grey levels for a " + std::to_string(image.width) +
               " x " + std::to_string(image.height) + " image";
    std::array<uint64_t, 256> histogram{};
    for (uint8_t grey : image.grey) ++histogram[grey];
    const int threshold = otsu_threshold(histogram);
    if (threshold < 0 || threshold > 254) return "threshold " + std::to_string(threshold);
    const Bitmap bitmap = binarise(image, threshold, Foreground::dark);
    for (size_t p = 0; p < bitmap.pixels.size(); ++p)
        if (bitmap.pixels[p] != (image.grey[p] <= threshold)) return "pixel " + std::to_string(p) + " binarised wrongly";
    return {};
}

std::string checkLabelImage(const uint8_t* data, size_t size) {
    LabelImage image;
    std::string error;
    const char* text = reinterpret_cast<const char*>(data);
    if (!parse_label_image(text, text + size, image, error)) return oneLine(error);
    if (image.labels.size() != size_t(image.width) * size_t(image.height)) return "label count does not match the size";
    const std::vector<int32_t> original = image.labels;
    const std::vector<int32_t> numbers = compact_labels(image);
    for (size_t k = 0; k < original.size(); ++k) {
        const int32_t label = image.labels[k];
        if (label < 0 || size_t(label) > numbers.size() || (label == 0) != (original[k] == 0) ||
            (label && numbers[size_t(label) - 1] != original[k]))
            return "label " + std::to_string(original[k]) + " compacted to " + std::to_string(label);
    }
    const std::vector<uint16_t> colours = assign_colours(numbers, neighbour_pairs(image, 3));
    if (colours.size() != numbers.size() + 1) return "one colour per label expected";
    for (uint16_t colour : colours)
        if (colour >= palette().size()) return "colour " + std::to_string(colour) + " is not in the palette";
    const std::vector<uint8_t> rgb = render(image, colours, 0, 0, image.width, image.height);
    if (rgb.size() != original.size() * 3) return "picture of the wrong size";
    return {};
}
