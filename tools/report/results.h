#pragma once

// Results files of the batch benchmark and their aggregation: one line per
// image and pass, "t0,...,t5,height,width,numObjects,position", times in
// milliseconds in program-table order. A time that is not a finite number
// (nan, -nan, inf) is a failed run.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/programs.h"

constexpr int kPrograms = static_cast<int>(kProgramCount);
// The programs in the order of the six time fields.
extern const std::array<const char*, kPrograms> kProgramNames;
constexpr int kReference = 3;  // Tessal: relative speeds are taken against it

struct ResultLine {
    std::array<double, kPrograms> times{};
    int32_t height = 0, width = 0, numObjects = 0, position = 0;
};

// Parses one line; false when it does not hold ten comma-separated fields of
// the right kinds.
bool parse_result_line(const std::string& line, ResultLine& result);

struct ResultsFile {
    std::vector<ResultLine> lines;
    size_t rejected = 0;  // lines that could not be parsed
};

// Reads a results file; false (with `error`) only when it cannot be opened.
bool read_results(const std::string& path, ResultsFile& results, std::string& error);

// One image of a data set: every line with the same position and facts.
struct ImageResult {
    int32_t position = 0, height = 0, width = 0, numObjects = 0;
    std::string name;  // from the image list, when it is known
    int passes = 0;
    std::array<double, kPrograms> best{};  // minimum over the passes; NaN when every run failed
    std::array<int, kPrograms> failed{};   // failed runs
    double floor = 0;                      // memory-copy time of the image's int32 array, ms (0: not measured)

    double density() const { return height && width ? double(numObjects) / (double(height) * double(width)) : 0; }
};

// Groups the lines by image in order of position, taking each program's
// minimum over the passes and counting its failed runs. `names`, the image
// list, names the images by position when it is long enough.
std::vector<ImageResult> group_by_image(const std::vector<ResultLine>& lines, const std::vector<std::string>& names);

struct ProgramSummary {
    int imagesTimed = 0;   // images with at least one good run
    int images = 0;        // images in the set
    int failedRuns = 0;
    int runs = 0;
    double mean = 0;       // of the per-image minima; NaN when no image was timed
    double median = 0;
    double relative = 0;   // speed relative to the reference: its time over ours on the images both
                           // timed; NaN when there are none
};

double mean_of(const std::vector<double>& values);    // NaN for none
double median_of(std::vector<double> values);         // NaN for none; mean of the middle two for an even count

// A program's summary over the images of a set, and the same for the
// memory-copy floor (images whose floor was not measured count as untimed).
ProgramSummary summarise_program(const std::vector<ImageResult>& images, int program);
ProgramSummary summarise_floor(const std::vector<ImageResult>& images);

// Reads an image list (names separated by white space); empty when it
// cannot be opened.
std::vector<std::string> read_list(const std::string& path);
