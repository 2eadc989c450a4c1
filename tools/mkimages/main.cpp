// mkimages: writes random and granular binary images in the plain-bitmap
// layout, one at a time or as a whole set with its image list.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "tools/bitmap/cli.h"
#include "tools/bitmap/command_line.h"
#include "image/generate.h"
#include "tools/bitmap/plain_bitmap.h"

namespace {

// Turns a command line into one generated image or a whole set with its list. parseOptions gathers
// every option as text, and runImage or runSet then checks and converts those its command needs.
// Both end in writeImage, which generates a bitmap in memory and writes it out. A set is checked
// in full before anything is written, and its list comes last, after all its images. Errors go
// through fail and usageError, which do not return, so the code after such a call can rely on the
// checked condition.
const char* const usage =
    "usage: mkimages image --size N [--height H] --density D [--grain G] [--seed S] FILE\n"
    "       mkimages set --base DIR --dir NAME --list NAME --sizes N,... --densities D,...\n"
    "                    [--grains G,...] [--granular-sizes N,...] [--seed S]";

const char* const about =
    "Writes binary images of independent random pixels (grain 1) or of random\n"
    "G x G blocks (grain G), each pixel or block foreground with probability D.\n"
    "The same parameters and seed always give the same file.\n"
    "\n"
    "image   writes one image of N x N pixels (N wide, H high with --height) to FILE.\n"
    "set     writes, under DIR/NAME/, one image per size and density with grain 1,\n"
    "        named random_<N>_<D>.pbm, and for every grain G above 1 one image per\n"
    "        granular size and density, named granular_<N>_g<G>_<D>.pbm; then writes\n"
    "        the list of their names, relative to DIR, to DIR/<list NAME>.";

// The leading :: is needed: inside this namespace the plain name finds this one-argument function
// and hides the shared one.
[[noreturn]] void fail(const std::string& message) { ::fail("mkimages", message); }

// A set of more images than this is a slip of the hand, not a data set.
constexpr size_t kMaxDensities = 10000;
// Limits the whole set, where the limit above holds for one density list. A full list of 10000
// densities therefore fits with a single size and grain, but with two sizes it is refused.
constexpr size_t kMaxImages = 10000;

[[noreturn]] void usageError(const std::string& message) { ::usage_error("mkimages", message); }

// This text becomes part of the file names, so parseDensities uses the same function to find
// densities that would share a file. Changing the digits here also changes the names of the files.
std::string densityText(double density) { return significant_text(density, 6); }

// Used in the clash message, where six digits would show both densities as the same number.
std::string preciseText(double density) { return significant_text(density, 12); }

long parseInteger(const std::string& text, const char* what, long low, long high) {
    return parse_integer("mkimages", text, what, low, high);
}

double parseDensity(const std::string& text) {
    double value = 0;
    // Written as a negated range test so that NaN is refused too: every comparison with NaN is
    // false, while a test for below 0 or above 1 would let it through.
    if (!parse_double(text, value) || !(value >= 0 && value <= 1))
        usageError("a density must be a number from 0 to 1, not '" + text + "'");
    return value;
}

// Gives at least one part, even for an empty text, and keeps empty parts: "a,,b" gives three, and
// a separator at the end adds an empty last one.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        // At the last part end is npos, so the length is far too large; substr cuts it at the end
        // of the text.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

std::vector<long> parseIntegers(const std::string& text, const char* what, long low, long high) {
    std::vector<long> values;
    for (const std::string& part : split(text, ',')) values.push_back(parseInteger(part, what, low, high));
    return values;
}

// Takes either FIRST:LAST:STEP or a comma list, told apart by the number of colons. Both forms
// pass through the same check for clashing file names, and the values come back in the order
// given, not sorted.
std::vector<double> parseDensities(const std::string& text) {
    std::vector<double> values;
    const std::vector<std::string> range = split(text, ':');
    if (range.size() == 3) {
        const double first = parseDensity(range[0]), last = parseDensity(range[1]), step = parseDensity(range[2]);
        if (step <= 0) usageError("a density step must be above 0");
        // Count the steps in integers so 0.1:0.9:0.1 gives nine values.
        const double steps = std::floor((last - first) / step + 1e-9);
        // steps counts the steps after the first value, so 0 still gives one density and only a
        // LAST below FIRST is negative. The small 1e-9 makes up for rounding: in doubles 0.3 / 0.1
        // is slightly below 3, and without it 0:0.3:0.1 would lose its last value.
        if (steps < 0) usageError("empty density range '" + text + "'");
        if (steps + 1 > static_cast<double>(kMaxDensities))
            usageError("the density range '" + text + "' gives " + std::to_string(static_cast<long long>(steps) + 1) +
                       " values, at most " + std::to_string(kMaxDensities));
        // Each value is computed from its index, so errors do not add up along the range. Rounding
        // to nine decimals then removes what is left: 3 * 0.1 gives 0.30000000000000004 in doubles
        // and becomes 0.3, the same value as if it had been typed.
        for (long k = 0; k <= static_cast<long>(steps); ++k)
            values.push_back(std::round((first + static_cast<double>(k) * step) * 1e9) / 1e9);
    } else {
        // Two parts, as in 0.1:0.9, would leave the step open, so they are refused here.
        if (range.size() != 1) usageError("a density range is FIRST:LAST:STEP, not '" + text + "'");
        for (const std::string& part : split(text, ',')) values.push_back(parseDensity(part));
        if (values.size() > kMaxDensities)
            usageError(std::to_string(values.size()) + " densities, at most " + std::to_string(kMaxDensities));
    }
    // A density names its files by its first six significant digits: two
    // that share them would write one file twice and list it twice.
    std::vector<std::pair<std::string, double>> names;
    for (double value : values) names.emplace_back(densityText(value), value);
    // Sorting puts equal names side by side, so comparing neighbours finds every clash. 0.1234561
    // and 0.1234562 both shorten to 0.123456 and are refused; a density given twice is caught in
    // the same way.
    std::sort(names.begin(), names.end());
    for (size_t k = 1; k < names.size(); ++k)
        if (names[k].first == names[k - 1].first)
            usageError("densities " + preciseText(names[k - 1].second) + " and " + preciseText(names[k].second) +
                       " both name their images " + names[k].first +
                       ": densities must differ in their first six significant digits");
    return values;
}

// The text that writeImage passes along with the bitmap. It names all the parameters, but the
// density is cut to six digits here while the image is generated from the full value.
std::string describe(int32_t width, int32_t height, double density, int32_t grain, uint64_t seed) {
    return "mkimages " + std::to_string(width) + "x" + std::to_string(height) + " density " + densityText(density) +
           " grain " + std::to_string(grain) + " seed " + std::to_string(seed);
}

// A failed write ends the program, so in a set the remaining images and the list are not written,
// while the images already finished stay.
void writeImage(const std::string& path, int32_t width, int32_t height, double density, int32_t grain, uint64_t seed) {
    const Bitmap image = generate_image(width, height, density, grain, seed);
    std::string error;
    if (!write_plain_bitmap(path, image, describe(width, height, density, grain, seed), &error))
        fail(path + ": " + error);
}

// Values stay as text until a command asks for them. An empty optional means the option was not
// given, which differs from an option given with an empty value.
struct Options {
    std::vector<std::string> positional;
    std::optional<std::string> size, height, density, grain, seed;
    std::optional<std::string> base, dir, list, sizes, densities, grains, granularSizes;
};

// The command and its options; every option is taken with either command, as
// it always was, and each command asks for those it needs.
Options parseOptions(int argc, char** argv, std::string& command) {
    Options options;
    // One table ties each option to its field in Options, so a new option needs a field and a row
    // here and no further parsing code.
    const struct {
        const char* name;
        std::optional<std::string> Options::*member;
        const char* value;
        const char* help;
    } names[] = {
        {"--size", &Options::size, "N", "image size in pixels, 2 to 65536"},
        {"--height", &Options::height, "H", "image height in pixels, 2 to 65536 (default: the size)"},
        {"--density", &Options::density, "D", "foreground probability, 0 to 1"},
        {"--grain", &Options::grain, "G", "block side in pixels (default 1)"},
        {"--seed", &Options::seed, "S", "seed, an unsigned integer (default 1)"},
        {"--base", &Options::base, "DIR", "the folder the set and its list go under"},
        {"--dir", &Options::dir, "NAME", "the set's folder under DIR"},
        {"--list", &Options::list, "NAME", "the list of the set's images, under DIR"},
        {"--sizes", &Options::sizes, "N,...", "comma list of sizes"},
        {"--densities", &Options::densities, "D,...", "comma list of densities, or FIRST:LAST:STEP"},
        {"--grains", &Options::grains, "G,...", "comma list of grains (default 1)"},
        {"--granular-sizes", &Options::granularSizes, "N,...", "comma list of sizes (default: --sizes)"},
    };
    CLI::App app{"", "mkimages"};
    make_tool_app(app, usage, about);
    // CLI11 keeps references to these strings and fills them while parsing, so the array must live
    // until read_command_line is done. Entry k belongs to row k of the table.
    std::string values[std::size(names)];
    for (size_t k = 0; k < std::size(names); ++k)
        app.add_option(names[k].name, values[k], names[k].help)->type_name(names[k].value);
    // Positionals are filled in the order they are added, so the command must come before the
    // files.
    app.add_option("command", command, "image or set")->type_name("COMMAND");
    app.add_option("files", options.positional, "the image to write")->type_name("FILE");
    if (argc < 2) usageError("no command given");
    read_command_line(app, argc, argv);
    // Only options that were really given are copied. Testing values[k] for empty text instead
    // would confuse a missing option with an empty one.
    for (size_t k = 0; k < std::size(names); ++k)
        if (app.count(names[k].name)) options.*names[k].member = values[k];
    return options;
}

uint64_t parseSeed(const std::optional<std::string>& text) {
    if (!text) return 1;
    unsigned long long value = 0;
    if (!parse_unsigned(*text, value)) usageError("a seed must be an unsigned integer, not '" + *text + "'");
    return value;
}

int runImage(const Options& options) {
    if (!options.size || !options.density) usageError("image needs --size and --density");
    if (options.positional.size() != 1) usageError("image needs exactly one output FILE");
    // The upper limit also makes the conversion from long to int32_t lossless, here and for the
    // height and grain.
    const auto width = int32_t(parseInteger(*options.size, "a size", 2, 65536));
    const auto height = options.height ? int32_t(parseInteger(*options.height, "a height", 2, 65536)) : width;
    const auto grain = options.grain ? int32_t(parseInteger(*options.grain, "a grain", 1, 65536)) : 1;
    writeImage(options.positional[0], width, height, parseDensity(*options.density), grain, parseSeed(options.seed));
    return 0;
}

int runSet(const Options& options) {
    if (!options.base || !options.dir || !options.list || !options.sizes || !options.densities)
        usageError("set needs --base, --dir, --list, --sizes and --densities");
    if (!options.positional.empty()) usageError("unexpected argument '" + options.positional[0] + "'");
    // From here to the image count, everything is parsed and checked before the first folder is
    // made, so a wrong option leaves the disk untouched.
    const std::vector<long> sizes = parseIntegers(*options.sizes, "a size", 2, 65536);
    const std::vector<long> granularSizes =
        options.granularSizes ? parseIntegers(*options.granularSizes, "a size", 2, 65536) : sizes;
    const std::vector<long> grains = options.grains ? parseIntegers(*options.grains, "a grain", 1, 65536)
                                                    : std::vector<long>{1};
    const std::vector<double> densities = parseDensities(*options.densities);
    const uint64_t seed = parseSeed(options.seed);
    size_t images = 0;
    // Grain 1 uses the plain sizes and every other grain the granular ones, just as the loops
    // below do. With 2 sizes, 3 granular sizes, 9 densities and grains 1 and 4 this gives 18 + 27
    // = 45 images.
    for (long grain : grains) images += (grain == 1 ? sizes.size() : granularSizes.size()) * densities.size();
    if (images > kMaxImages)
        usageError("the set would hold " + std::to_string(images) + " images, at most " + std::to_string(kMaxImages));

    std::string base = *options.base;
    if (base.empty() || base.back() != '/') base += '/';
    // Slashes at the end are removed because add puts in its own; "set/" would otherwise put a
    // double slash into every listed name.
    std::string dir = *options.dir;
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    std::error_code error;
    // A folder that already exists is no error, so a set can be written again over an earlier one.
    std::filesystem::create_directories(base + dir, error);
    if (error) fail(base + dir + ": " + error.message());

    std::vector<std::string> names;
    // Writes under base but records the name without it, which keeps the list relative to DIR.
    // Every image gets the same seed, so each can be made again alone with the image command and
    // the same parameters.
    auto add = [&](long size, double density, long grain) {
        const std::string stem = grain == 1 ? "random_" + std::to_string(size)
                                            : "granular_" + std::to_string(size) + "_g" + std::to_string(grain);
        const std::string name = dir + "/" + stem + "_" + densityText(density) + ".pbm";
        writeImage(base + name, int32_t(size), int32_t(size), density, int32_t(grain), seed);
        names.push_back(name);
    };
    // The list follows this order: by grain, then size, then density, each as given on the command
    // line.
    for (long grain : grains)
        for (long size : grain == 1 ? sizes : granularSizes)
            for (double density : densities) add(size, density, grain);

    const std::string listPath = base + *options.list;
    // The list name may itself contain folders. The error is not read here, because a folder that
    // could not be made shows up as a failed fopen just below.
    std::filesystem::create_directories(std::filesystem::path(listPath).parent_path(), error);
    FILE* list = std::fopen(listPath.c_str(), "w");
    if (!list) fail(listPath + ": " + std::strerror(errno));
    for (const std::string& name : names) std::fprintf(list, "%s\n", name.c_str());
    // The lines are buffered, so a full disk may show itself only when fclose writes them out.
    if (std::fclose(list) != 0) fail(listPath + ": " + std::strerror(errno));
    std::printf("%zu images under %s%s/, list %s\n", names.size(), base.c_str(), dir.c_str(), listPath.c_str());
    return 0;
}

int makeImages(int argc, char** argv) {
    std::string command;
    const Options options = parseOptions(argc, argv, command);
    if (command == "image") return runImage(options);
    if (command == "set") return runSet(options);
    // No return follows, since usageError does not come back. A command line with options but no
    // command also ends here, with an empty name.
    usageError("unknown command '" + command + "'");
}

}  // namespace

int main(int argc, char** argv) { return run_tool("mkimages", makeImages, argc, argv); }
