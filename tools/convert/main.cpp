// tobitmap: turns a PNG, JPEG or netpbm image into the plain bitmap that the
// labellers read.

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/output_file.h"
#include "tools/bitmap/cli.h"
#include "tools/bitmap/command_line.h"
#include "tools/convert/convert.h"

namespace {

// Turns one image file into a two-valued bitmap: the bytes are read whole, decoded to grey levels,
// split at a threshold and written out. convertToBitmap runs these steps in order, and a failure
// at one of them ends the run before the next. A single Settings value carries the choices
// through; its threshold and foreground are overwritten with the ones really used, so that the
// report on standard error and the comment handed to the bitmap writer agree.
const char* const usage = "usage: tobitmap [--threshold T] [--foreground dark|light] [--invert] [--quiet] INPUT OUTPUT";

const char* const about =
    "Reads INPUT (PNG, JPEG, BMP, GIF, TGA, or netpbm PBM/PGM/PPM, plain or\n"
    "binary), turns it into grey levels 0 (black) to 255 (white) and writes\n"
    "OUTPUT as a plain bitmap: 'P1', width and height, one line of 0/1 per row.\n"
    "Colours count by their luma; transparent pixels count as white.\n"
    "INPUT is a path as given or, when nothing is there, the same name under\n"
    "BASE_DIR (the folder the labellers read from). OUTPUT's folder is created\n"
    "when it is missing.\n"
    "Tells on standard error the threshold used and the share of the image that\n"
    "became foreground, with a warning when that is more than half: the objects\n"
    "are then likely the other side (--invert).";

[[noreturn]] void usageError(const std::string& message) { usage_error("tobitmap", message); }

// Appends to `bytes`, so the caller passes it empty. The unique_ptr closes the file on every way
// out. An empty file counts as read; judging its content is left to decode_image.
bool readFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    uint8_t chunk[1 << 16];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    // fread gives 0 both at the end of the file and on an error. Without this test a file read
    // only in part would go on to the decoder as if it were whole.
    if (std::ferror(file.get())) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

struct Settings {
    // -1 lies outside the 0 to 254 that the command line takes, so it can stand for "not given".
    int threshold = -1;  // Otsu's when below 0
    Foreground foreground = Foreground::dark;
    bool quiet = false, invert = false;
    std::vector<std::string> files;  // INPUT, found under BASE_DIR if need be, and OUTPUT
};

Settings readSettings(int argc, char** argv) {
    Settings settings;
    // Both are taken as text and checked below, so that a bad value is reported in this tool's own
    // words.
    std::string threshold, foreground;
    CLI::App app{"", "tobitmap"};
    make_tool_app(app, usage, about);
    app.add_option("--threshold", threshold,
                   "grey levels up to T (0 to 254) are dark, the rest light; without it Otsu's threshold of the image")
        ->type_name("T");
    app.add_option("--foreground", foreground,
                   "dark: dark pixels become foreground 1 (the default: ink on paper, as in a PBM file); light: "
                   "light pixels do")
        ->type_name("dark|light");
    app.add_flag("--invert", settings.invert,
                 "the other side than --foreground gives becomes the foreground (light ones, by default)");
    app.add_flag("--quiet", settings.quiet, "say nothing on standard error but errors");
    app.add_option("files", settings.files, "the image to read and the bitmap to write")->type_name("INPUT OUTPUT");
    read_command_line(app, argc, argv);
    // The limit is 254 because a pixel is dark when its grey is at most the threshold: at 255
    // every pixel would be dark and none light.
    if (app.count("--threshold")) settings.threshold = int(parse_integer("tobitmap", threshold, "a threshold", 0, 254));
    // Without the option `foreground` is empty and the default, dark, stands. An empty word given
    // on purpose is refused, since count() tells the two apart.
    if (foreground == "light") {
        settings.foreground = Foreground::light;
    } else if (app.count("--foreground") && foreground != "dark") {
        usageError("--foreground takes dark or light, not '" + foreground + "'");
    }
    if (settings.files.size() != 2) usageError("two file names expected: INPUT OUTPUT");
    // From here on files[0] is the path that will be opened, not always the one typed; OUTPUT
    // stays as typed.
    settings.files[0] = input_path("tobitmap", settings.files[0]);
    return settings;
}

// The threshold and the share of foreground on standard error, and a warning
// when the foreground is more than half of the image.
void tellForeground(const std::string& input, const Bitmap& bitmap, const Settings& settings, bool given, int32_t width,
                    int32_t height) {
    // Pixels are 0 or 1, so their sum is the number of foreground pixels.
    uint64_t ones = 0;
    for (const uint8_t pixel : bitmap.pixels) ones += pixel;
    const double share = 100.0 * double(ones) / double(bitmap.pixels.size());
    const std::string name = shown(input);
    const bool dark = settings.foreground == Foreground::dark;
    std::fprintf(stderr, "tobitmap: %s: threshold %d (%s), %s pixels are the foreground: %.1f%% of %d x %d\n",
                 name.c_str(), settings.threshold, given ? "given" : "Otsu's", dark ? "dark" : "light", share, width,
                 height);
    // Compared in whole numbers, so exactly half gives no warning: of 8 pixels, 4 ones give 8 > 8,
    // false, while 5 give 10 > 8. The advice depends on this run: if --invert was used, the way to
    // the other side is to leave it out.
    if (2 * ones > bitmap.pixels.size())
        std::fprintf(stderr,
                     "tobitmap: %s: warning: the foreground is more than half of the image; if the objects are "
                     "the %s parts, run again with%s --invert\n",
                     name.c_str(), dark ? "light" : "dark", settings.invert ? "out" : "");
}

void makeFolderOf(const std::string& output) {
    const std::filesystem::path folder = std::filesystem::path(output).parent_path();
    std::error_code made;
    // A bare file name has an empty parent path and needs no folder. `made` may hold an error from
    // is_directory, but create_directories sets it afresh before it is looked at.
    if (!folder.empty() && !std::filesystem::is_directory(folder, made)) {
        std::filesystem::create_directories(folder, made);
        if (made) fail("tobitmap", folder.string() + ": cannot create the folder: " + made.message());
    }
}

int convertToBitmap(int argc, char** argv) {
    Settings settings = readSettings(argc, argv);
    const std::vector<std::string>& files = settings.files;
    std::vector<uint8_t> bytes;
    std::string error;
    GreyImage image;
    // The order matters: decode_image runs only if the file was read, and whichever fails has left
    // its reason in `error`.
    if (!readFile(files[0], bytes, error) || !decode_image(bytes, image, error)) {
        fail("tobitmap", files[0] + ": " + error);
    }
    if (image.width < 2 || image.height < 2) {
        fail("tobitmap", files[0] + ": image of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                             " pixels; the labellers need at least 2 x 2");
    }
    // Noted before Otsu's threshold is stored in the same field; afterwards the value is 0 or more
    // either way and no longer tells where it came from.
    const bool given = settings.threshold >= 0;
    if (!given) {
        std::array<uint64_t, 256> histogram{};
        for (uint8_t grey : image.grey) ++histogram[grey];
        settings.threshold = otsu_threshold(histogram);
    }
    // Applied once, on top of --foreground: light with --invert gives dark. `invert` itself stays
    // set, because tellForeground words its advice by it.
    if (settings.invert)
        settings.foreground = settings.foreground == Foreground::dark ? Foreground::light : Foreground::dark;
    const Bitmap bitmap = binarise(image, settings.threshold, settings.foreground);
    if (!settings.quiet) tellForeground(files[0], bitmap, settings, given, image.width, image.height);
    const std::string comment = "tobitmap threshold " + std::to_string(settings.threshold) + " foreground " +
                                (settings.foreground == Foreground::dark ? "dark" : "light");
    // Left until the image has been decoded and split, so that a bad input leaves no new folder
    // behind.
    makeFolderOf(files[1]);
    // The input is handed to the writer by file identity as well, since two different paths can
    // lead to the same file. If no identity can be had, the list stays empty.
    std::vector<FileId> inputs;
    if (FileId id; file_id(files[0], id)) inputs.push_back(id);
    if (!write_plain_bitmap(files[1], bitmap, comment, &error, inputs)) fail("tobitmap", files[1] + ": " + error);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run_tool("tobitmap", convertToBitmap, argc, argv); }
