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

#include "common/escape.h"
#include "common/output_file.h"
#include "tools/bitmap/cli.h"
#include "tools/convert/convert.h"

namespace {

const char* const usage =
    "usage: tobitmap [--threshold T] [--foreground dark|light] [--invert] [--quiet] INPUT OUTPUT\n"
    "\n"
    "Reads INPUT (PNG, JPEG, BMP, GIF, TGA, or netpbm PBM/PGM/PPM, plain or\n"
    "binary), turns it into grey levels 0 (black) to 255 (white) and writes\n"
    "OUTPUT as a plain bitmap: 'P1', width and height, one line of 0/1 per row.\n"
    "Colours count by their luma; transparent pixels count as white.\n"
    "INPUT is a path as given or, when nothing is there, the same name under\n"
    "BASE_DIR (the folder the labellers read from). OUTPUT's folder is created\n"
    "when it is missing.\n"
    "Tells on standard error the threshold used and the share of the image that\n"
    "became foreground, with a warning when that is more than half: the objects\n"
    "are then likely the other side (--invert).\n"
    "\n"
    "  --threshold T          grey levels up to T (0 to 254) are dark, the rest\n"
    "                         light; without it Otsu's threshold of the image\n"
    "  --foreground dark      dark pixels become foreground 1 (the default: ink\n"
    "                         on paper, as in a PBM file)\n"
    "  --foreground light     light pixels become foreground 1\n"
    "  --invert               the other side than --foreground gives becomes the\n"
    "                         foreground (light ones, by default)\n"
    "  --quiet                say nothing on standard error but errors\n"
    "  --help                 show this text\n";

[[noreturn]] void usageError(const std::string& message) { usage_error("tobitmap", message); }

// Appends the whole file to `bytes` without clearing it first, so the caller hands in an empty
// vector. The unique_ptr closes the file on every way out; on failure `error` holds the system's
// reason, without the path, which main puts in front.
bool readFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    uint8_t chunk[1 << 16];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    // fread gives 0 both at the end of the file and on a failed read; only ferror tells them
    // apart. Without this test a file read in part would pass as complete.
    if (std::ferror(file.get())) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // -1 stands for "not given": the option takes only 0 to 254, so no value from the command line
    // can be mistaken for it.
    int threshold = -1;
    Foreground foreground = Foreground::dark;
    bool quiet = false, invert = false;
    std::vector<std::string> files;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (arg == "--quiet") {
            quiet = true;
        } else if (arg == "--invert") {
            invert = true;
        } else if (arg == "--threshold" || arg == "--foreground") {
            // The value is the next argument, whatever it looks like: in "--threshold --quiet" the
            // second word is taken as the threshold and does not act as an option.
            if (k + 1 >= argc) usageError("option " + arg + " needs a value");
            const std::string value = argv[++k];
            if (arg == "--threshold") {
                // The range stops at 254 because grey levels up to the threshold are dark: with
                // 255 no pixel could be light.
                threshold = int(parse_integer("tobitmap", value, "a threshold", 0, 254));
            } else if (value == "dark") {
                foreground = Foreground::dark;
            } else if (value == "light") {
                foreground = Foreground::light;
            } else {
                usageError("--foreground takes dark or light, not '" + value + "'");
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            usageError("unknown option " + arg);
        } else {
            // A lone "-" also lands here, since the option test above wants more than one
            // character; it counts as a file name.
            files.push_back(arg);
        }
    }
    if (files.size() != 2) usageError("two file names expected: INPUT OUTPUT");
    // The resolved path replaces the one given, so that reading, the messages and the file
    // identity taken further down all refer to the same file.
    files[0] = input_path("tobitmap", files[0]);

    std::vector<uint8_t> bytes;
    std::string error;
    GreyImage image;
    // The order matters: decoding runs only when reading succeeded, and whichever step fails
    // leaves its reason in `error`. The code below relies on `fail` not returning, as it goes on
    // to use the image.
    if (!readFile(files[0], bytes, error) || !decode_image(bytes, image, error)) {
        fail("tobitmap", files[0] + ": " + error);
    }
    if (image.width < 2 || image.height < 2) {
        fail("tobitmap", files[0] + ": image of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                             " pixels; the labellers need at least 2 x 2");
    }
    const bool given = threshold >= 0;
    if (!given) {
        // Indexed directly by the 8-bit grey level, so 256 counters cover every possible pixel.
        std::array<uint64_t, 256> histogram{};
        for (uint8_t grey : image.grey) ++histogram[grey];
        threshold = otsu_threshold(histogram);
    }
    // Applied once after all options are read, so its place on the command line does not matter
    // and giving it twice does not cancel it. For example, "--invert --foreground light" ends as
    // dark.
    if (invert) foreground = foreground == Foreground::dark ? Foreground::light : Foreground::dark;
    const Bitmap bitmap = binarise(image, threshold, foreground);
    if (!quiet) {
        uint64_t ones = 0;
        // Foreground pixels are 1 and the others 0, so the sum is their count: 3 ones in a 2 x 2
        // image give a share of 75.0%. The size check above keeps the divisor from being zero.
        for (const uint8_t pixel : bitmap.pixels) ones += pixel;
        const double share = 100.0 * double(ones) / double(bitmap.pixels.size());
        const std::string name = shown(files[0]);
        std::fprintf(stderr, "tobitmap: %s: threshold %d (%s), %s pixels are the foreground: %.1f%% of %d x %d\n",
                     name.c_str(), threshold, given ? "given" : "Otsu's",
                     foreground == Foreground::dark ? "dark" : "light", share, image.width, image.height);
        // Compared in whole numbers, so exactly half gives no warning: 2 ones of 4 pixels make 4 >
        // 4, which is false. When --invert was already given, the advice becomes "without
        // --invert".
        if (2 * ones > bitmap.pixels.size())
            std::fprintf(stderr,
                         "tobitmap: %s: warning: the foreground is more than half of the image; if the objects are "
                         "the %s parts, run again with%s --invert\n",
                         name.c_str(), foreground == Foreground::dark ? "light" : "dark", invert ? "out" : "");
    }
    const std::string comment = "tobitmap threshold " + std::to_string(threshold) + " foreground " +
                                (foreground == Foreground::dark ? "dark" : "light");
    // Empty for a bare file name, which goes to the current folder and needs nothing created.
    const std::filesystem::path folder = std::filesystem::path(files[1]).parent_path();
    std::error_code made;
    // The overloads taking an error code report through `made` instead of throwing. A failed look
    // at the folder is not final: creation is then tried, and its own result decides.
    if (!folder.empty() && !std::filesystem::is_directory(folder, made)) {
        std::filesystem::create_directories(folder, made);
        if (made) fail("tobitmap", folder.string() + ": cannot create the folder: " + made.message());
    }
    std::vector<FileId> inputs;
    // When no identity can be had for the input, the list stays empty and writing goes ahead all
    // the same.
    if (FileId id; file_id(files[0], id)) inputs.push_back(id);
    if (!write_plain_bitmap(files[1], bitmap, comment, &error, inputs)) fail("tobitmap", files[1] + ": " + error);
    return 0;
}
