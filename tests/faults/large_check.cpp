// large_image_check [--size N] [--density D] [--seed S] [--no-peak-bound]
//
// Labels one random N x N image (default 16384 x 16384, density 0.5) with
// every labeller and checks each against the flood-fill reference:
//  - each labeller program, started on the image file through peak_rss,
//    gives its peak memory next to the two image arrays (imgIn and imgOut,
//    4 bytes a pixel each) and the time it prints;
//  - each labelling routine, run here on the image as the reader reads it,
//    must give exactly the reference labels (block-raster numbering for
//    tessal and stessal, pixel-raster numbering for the peers), which checks
//    the whole partition and the numbering.
// Exits non-zero when a labeller is wrong, a program fails, or (unless
// --no-peak-bound) a peer's peak passes twice the two arrays or a parallel
// labeller's (on every CPU the process may use) passes 1.1 times Tessal's.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/labelling.h"
#include "image/image.h"
#include "tests/support/process.h"
#include "tests/support/images.h"
#include "peers/peers.h"

namespace fs = std::filesystem;

namespace {

struct Labeller {
    const char* program;
    bool (*routine)();
    bool blockOrder;  // numbered in block-raster order; otherwise pixel-raster
    bool peer;
    bool parallel = false;
};

const Labeller kLabellers[] = {
    {"Tessal", tessal, true, false},         {"sTessal", stessal, true, false},         {"Varnel", varnel, false, true},
    {"Dorvik", dorvik, false, true},         {"Quelto", quelto, false, true},           {"Mirran", mirran, false, true},
    {"pTessal", ptessal, true, false, true}, {"psTessal", pstessal, true, false, true},
};

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::map<std::string, std::string> programPaths() {
    std::map<std::string, std::string> all;
    std::stringstream list{std::string(LABELLER_PROGRAMS)};
    for (std::string entry; std::getline(list, entry, ',');) {
        const size_t equals = entry.find('=');
        all[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    return all;
}

bool writeBitmap(const std::string& path, const Image& image) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return false;
    std::fprintf(file, "P1\n%d %d\n", image.width, image.height);
    std::string row(size_t(image.width) + 1, '\n');
    for (int32_t r = 0; r < image.height; ++r) {
        for (int32_t c = 0; c < image.width; ++c) row[size_t(c)] = image.at(r, c) ? '1' : '0';
        std::fwrite(row.data(), 1, row.size(), file);
    }
    return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress shows as it comes
    int32_t size = 16384;
    double density = 0.5;
    uint32_t seed = 1;
    bool peakBound = true;
    for (int k = 1; k < argc; ++k) {
        const bool valued = k + 1 < argc;
        if (!std::strcmp(argv[k], "--no-peak-bound")) peakBound = false;
        else if (valued && !std::strcmp(argv[k], "--size")) size = std::atoi(argv[++k]);
        else if (valued && !std::strcmp(argv[k], "--density")) density = std::atof(argv[++k]);
        else if (valued && !std::strcmp(argv[k], "--seed")) seed = uint32_t(std::atol(argv[++k]));
        else {
            std::fprintf(stderr, "large_image_check: unknown argument %s\n", argv[k]);
            return 2;
        }
    }
    if (size < 8 || int64_t{size} * size > INT32_MAX) {
        std::fprintf(stderr, "large_image_check: size %d out of range\n", size);
        return 2;
    }
    const double arraysMiB = 2.0 * 4.0 * double(size) * double(size) / (1 << 20);
    std::printf("image %d x %d, density %.2f, seed %u; imgIn + imgOut = %.0f MiB\n", size, size, density, seed,
                arraysMiB);

    auto start = std::chrono::steady_clock::now();
    const Image image = randomImage(size, size, density, seed);
    const std::string name = "large/random_" + std::to_string(size) + ".pbm";
    const std::string path = std::string(TEST_BASE_DIR) + name;
    fs::create_directories(fs::path(path).parent_path());
    if (!writeBitmap(path, image)) {
        std::fprintf(stderr, "large_image_check: %s: cannot write\n", path.c_str());
        return 2;
    }
    std::printf("generated and written in %.1f s (%.0f MiB file)\n", seconds(start),
                double(fs::file_size(path)) / (1 << 20));

    int failures = 0;
    // The programs: peak memory and printed time.
    const auto paths = programPaths();
    ProcessOptions measured;
    measured.peakRss = PEAK_RSS_PATH;
    std::printf("\n%-8s %10s %10s %9s %12s\n", "program", "peak MiB", "x arrays", "wall s", "printed ms");
    double tessalPeakMiB = 0;  // Tessal comes first
    for (const Labeller& labeller : kLabellers) {
        const auto found = paths.find(labeller.program);
        if (found == paths.end()) continue;
        start = std::chrono::steady_clock::now();
        const ProcessResult run = runProcess({found->second, name}, measured);
        const double wall = seconds(start);
        const double peakMiB = double(run.peakKb) / 1024.0;
        const bool ok = run.status == 0 && run.err.empty() && run.peakKb > 0;
        if (std::strcmp(labeller.program, "Tessal") == 0) tessalPeakMiB = peakMiB;
        const bool withinBound = !peakBound || (labeller.peer ? peakMiB <= 2.0 * arraysMiB
                                                              : !labeller.parallel || peakMiB <= 1.1 * tessalPeakMiB);
        std::printf("%-8s %10.0f %10.2f %9.2f %12s%s%s\n", labeller.program, peakMiB, peakMiB / arraysMiB, wall,
                    run.out.c_str(), ok ? "" : "  FAILED",
                    withinBound     ? ""
                    : labeller.peer ? "  OVER 2x THE ARRAYS"
                                    : "  OVER 1.1x TESSAL'S PEAK");
        if (!ok) std::printf("    exit %d, signal %d: %s", run.status, run.signal, run.err.c_str());
        failures += !ok + !withinBound;
    }

    // The routines, on the image as the reader reads it, against the reference.
    start = std::chrono::steady_clock::now();
    FILE* file = std::fopen(path.c_str(), "r");
    const ReadResult read = file ? read_image(file) : ReadResult{false, "cannot open"};
    if (file) std::fclose(file);
    fs::remove(path);
    if (!read || width != size || height != size) {
        std::fprintf(stderr, "large_image_check: %s: %s\n", path.c_str(), read.reason.c_str());
        return 1;
    }
    const ImageMatrix pixels = imgIn;
    if (!std::equal(image.pixels.begin(), image.pixels.end(), pixels[0])) {
        std::printf("the reader did not give back the image written\n");
        ++failures;
    }
    const Labelling reference = referenceLabels(image);
    const std::vector<int32_t> pixelOrder = pixelRasterNumbering(reference);
    std::printf("\nread and reference labelled in %.1f s: %d components\n", seconds(start), reference.lastLabel);

    imgOut = allocate_image(size, size);
    if (!imgOut) {
        std::fprintf(stderr, "large_image_check: out of memory\n");
        return 1;
    }
    for (const Labeller& labeller : kLabellers) {
        imgIn = pixels;
        std::fill(imgOut[0], imgOut[0] + image.pixels.size(), -7);
        start = std::chrono::steady_clock::now();
        const bool ran = labeller.routine();
        const std::vector<int32_t>& expected = labeller.blockOrder ? reference.labels : pixelOrder;
        const auto [want, got] = std::mismatch(expected.begin(), expected.end(), imgOut[0]);
        const bool right = ran && lastLabel == reference.lastLabel && want == expected.end();
        std::printf("%-8s %s (%d components, %d provisional labels, %.1f s)\n", labeller.program,
                    right ? "labels match the reference" : "WRONG", lastLabel, numLabelProv, seconds(start));
        if (ran && want != expected.end()) {
            const size_t at = size_t(want - expected.begin());
            std::printf("    first difference at row %zu, column %zu: %d, not %d\n", at / size_t(size),
                        at % size_t(size), *got, *want);
        }
        failures += !right;
    }
    free_image(imgOut);
    free_image(pixels);
    imgIn = imgOut = nullptr;
    std::printf("\n%s\n", failures ? "FAILED" : "all labellers correct");
    return failures ? 1 : 0;
}
