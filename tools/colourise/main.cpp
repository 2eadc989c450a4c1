// colourise: paints a label image (the plain grey map a labeller writes) as
// a PNG picture with one colour per component on a black background.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include "common/output_file.h"
#include "tools/bitmap/cli.h"
#include "tools/bitmap/command_line.h"
#include "tools/colourise/colourise.h"

namespace {

const char* const usage = "usage: colourise [--radius R] [--crop X,Y,W,H] LABELS OUT.png";

// The palette size is written out in this text, not taken from palette(), so a change to the
// palette needs a change here too.
const char* const about =
    "Reads LABELS, a plain grey map (P2) of component labels with 0 as\n"
    "background, and writes OUT.png: background black, every component in one\n"
    "colour of a palette of 16. Components that come within R pixels of each\n"
    "other get different colours where the palette allows it; the same label\n"
    "image always gives the same picture.\n"
    "LABELS is a path as given or, when nothing is there, the same name under\n"
    "BASE_DIR (where the labellers write).";

// Does not return, which callers rely on: after a failed parse, their values may be only partly
// filled in.
[[noreturn]] void usageError(const std::string& message) { usage_error("colourise", message); }

bool parseNumber(const std::string& text, long& value) { return parse_long(text, value); }

// X,Y,W,H: four integers of at least 0, W and H at least 1.
bool parseCrop(const std::string& value, long window[4]) {
    size_t start = 0;
    // Counts the numbers read so far. A piece that fails to parse or is negative leaves the loop
    // with fewer than 4, which refuses the crop.
    int parts = 0;
    for (; parts < 4; ++parts) {
        const size_t comma = value.find(',', start);
        if (!parseNumber(value.substr(start, comma - start), window[parts]) || window[parts] < 0) break;
        // No comma means this was the last piece. The break skips the loop's own increment, so it
        // is counted here: "5,6" ends with 2 parts and is refused.
        if (comma == std::string::npos) {
            ++parts;
            break;
        }
        start = comma + 1;
    }
    return parts == 4 && value.find(',', start) == std::string::npos && window[2] >= 1 && window[3] >= 1;
}

int colouriseLabels(int argc, char** argv) {
    // Stands when --radius is absent. The option's help text repeats this default, so change both
    // together.
    long radius = 3;
    bool crop = false;
    long window[4] = {0, 0, 0, 0};
    std::vector<std::string> files;
    // Both options are taken as text, so the checks below decide what is valid and can quote the
    // input as it was typed.
    std::string radiusText, cropText;
    CLI::App app{"", "colourise"};
    make_tool_app(app, usage, about);
    app.add_option("--radius", radiusText, "neighbour distance in pixels (default 3)")->type_name("R");
    app.add_option("--crop", cropText,
                   "write only the W x H window whose top-left pixel is at column X, row Y (colours are those of "
                   "the whole image)")
        ->type_name("X,Y,W,H");
    app.add_option("files", files, "the label image and the picture to write")->type_name("LABELS OUT.png");
    read_command_line(app, argc, argv);
    if (app.count("--radius") && (!parseNumber(radiusText, radius) || radius < 1 || radius > 64))
        usageError("a radius must be an integer from 1 to 64, not '" + radiusText + "'");
    if (app.count("--crop")) {
        if (!parseCrop(cropText, window))
            usageError("a crop is X,Y,W,H with W and H at least 1, not '" + cropText + "'");
        crop = true;
    }
    if (files.size() != 2) usageError("two file names expected: LABELS OUT.png");
    // Overwritten with the path found, so the reading, the messages and the identity check below
    // all use the same name.
    files[0] = input_path("colourise", files[0]);

    LabelImage image;
    std::string error;
    if (!read_label_image(files[0], image, error)) {
        fail("colourise", files[0] + ": " + error);
    }
    int32_t x = 0, y = 0, w = image.width, h = image.height;
    // Width is compared first, so the subtraction never goes below 0. In an image 100 wide, W 20
    // allows X up to 80; X 90 is refused.
    if (crop) {
        // Each side against what is left of the image, so no sum can overflow.
        if (window[2] > image.width || window[0] > image.width - window[2] || window[3] > image.height ||
            window[1] > image.height - window[3]) {
            fail("colourise", files[0] + ": crop " + std::to_string(window[0]) + "," + std::to_string(window[1]) + "," +
                                  std::to_string(window[2]) + "," + std::to_string(window[3]) + " lies outside the " +
                                  std::to_string(image.width) + " x " + std::to_string(image.height) + " image");
        }
        // The narrowing loses nothing: the checks above keep all four within the image's own
        // int32_t sides.
        x = int32_t(window[0]), y = int32_t(window[1]), w = int32_t(window[2]), h = int32_t(window[3]);
    }
    // Rewrites the labels in place, so it must come before the pairs and the rendering: labels 5
    // and 9000 become 1 and 2, and numbers holds {5, 9000}.
    const std::vector<int32_t> numbers = compact_labels(image);
    // Works on the whole image even with a crop, so a component keeps the colour it has in the
    // full picture.
    const std::vector<uint16_t> colours = assign_colours(numbers, neighbour_pairs(image, int32_t(radius)));
    const std::vector<uint8_t> rgb = render(image, colours, x, y, w, h);
    std::vector<FileId> inputs;
    if (FileId id; file_id(files[0], id)) inputs.push_back(id);
    OutputFile output(files[1], inputs, OutputFile::Inputs::replaced);
    if (!output.open()) fail("colourise", files[1] + ": " + output.error());
    // stb takes a plain function pointer, so the lambda captures nothing and gets the stream
    // through the context argument.
    const auto append = [](void* stream, void* data, int size) {
        std::fwrite(data, 1, static_cast<size_t>(size), static_cast<FILE*>(stream));
    };
    // The last argument is the bytes per row: rows are packed at three bytes a pixel, so 640
    // pixels take 1920.
    if (!stbi_write_png_to_func(append, output.stream(), w, h, 3, rgb.data(), w * 3))
        fail("colourise", files[1] + ": cannot encode the PNG file");
    // Reached only once the whole picture has been encoded.
    if (!output.commit()) fail("colourise", files[1] + ": " + output.error());
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run_tool("colourise", colouriseLabels, argc, argv); }
