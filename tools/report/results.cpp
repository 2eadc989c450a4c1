#include "tools/report/results.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <tuple>

const std::array<const char*, kPrograms> kProgramNames = [] {
    std::array<const char*, kPrograms> names{};
    for (size_t k = 0; k < kPrograms; ++k) names[k] = kProgramTable[k].name.data();
    return names;
}();

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool parseTime(const std::string& field, double& value) {
    if (field.empty()) return false;
    char* end = nullptr;
    value = std::strtod(field.c_str(), &end);
    if (*end) return false;
    if (!std::isfinite(value)) value = kNaN;
    return true;
}

bool parseInt(const std::string& field, int32_t& value) {
    if (field.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(field.c_str(), &end, 10);
    if (*end || errno || number < INT32_MIN || number > INT32_MAX) return false;
    value = int32_t(number);
    return true;
}

}  // namespace

bool parse_result_line(const std::string& text, ResultLine& result) {
    std::string line = text;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.pop_back();
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (fields.size() != 10) return false;
    for (int k = 0; k < kPrograms; ++k)
        if (!parseTime(fields[size_t(k)], result.times[size_t(k)])) return false;
    return parseInt(fields[6], result.height) && parseInt(fields[7], result.width) &&
           parseInt(fields[8], result.numObjects) && parseInt(fields[9], result.position);
}

bool read_results(const std::string& path, ResultsFile& results, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        ResultLine parsed;
        if (parse_result_line(line, parsed)) results.lines.push_back(parsed);
        else ++results.rejected;
    }
    return true;
}

std::vector<ImageResult> group_by_image(const std::vector<ResultLine>& lines, const std::vector<std::string>& names) {
    std::map<std::tuple<int32_t, int32_t, int32_t, int32_t>, ImageResult> byKey;
    for (const ResultLine& line : lines) {
        ImageResult& image = byKey[{line.position, line.height, line.width, line.numObjects}];
        if (image.passes == 0) {
            image.position = line.position;
            image.height = line.height;
            image.width = line.width;
            image.numObjects = line.numObjects;
            image.best.fill(kNaN);
            if (line.position >= 1 && size_t(line.position) <= names.size()) image.name = names[size_t(line.position) - 1];
        }
        ++image.passes;
        for (int k = 0; k < kPrograms; ++k) {
            const double t = line.times[size_t(k)];
            if (std::isnan(t)) ++image.failed[size_t(k)];
            else if (std::isnan(image.best[size_t(k)]) || t < image.best[size_t(k)]) image.best[size_t(k)] = t;
        }
    }
    std::vector<ImageResult> images;
    for (auto& [key, image] : byKey) images.push_back(std::move(image));
    return images;
}

double mean_of(const std::vector<double>& values) {
    if (values.empty()) return kNaN;
    double sum = 0;
    for (double v : values) sum += v;
    return sum / double(values.size());
}

double median_of(std::vector<double> values) {
    if (values.empty()) return kNaN;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

namespace {

// `value(image)` gives the time to summarise (NaN: not timed) and
// `reference(image)` the reference program's time on the same image.
template <class Value, class Reference>
ProgramSummary summarise(const std::vector<ImageResult>& images, Value value, Reference reference) {
    ProgramSummary summary;
    summary.images = int(images.size());
    std::vector<double> times;
    double ours = 0, theirs = 0;
    bool common = false;
    for (const ImageResult& image : images) {
        const double t = value(image), r = reference(image);
        if (std::isnan(t)) continue;
        times.push_back(t);
        if (!std::isnan(r)) {
            ours += t;
            theirs += r;
            common = true;
        }
    }
    summary.imagesTimed = int(times.size());
    summary.mean = mean_of(times);
    summary.median = median_of(times);
    summary.relative = common && ours > 0 ? theirs / ours : kNaN;
    return summary;
}

double referenceTime(const ImageResult& image) { return image.best[kReference]; }

}  // namespace

ProgramSummary summarise_program(const std::vector<ImageResult>& images, int program) {
    ProgramSummary summary =
        summarise(images, [program](const ImageResult& image) { return image.best[size_t(program)]; }, referenceTime);
    for (const ImageResult& image : images) {
        summary.failedRuns += image.failed[size_t(program)];
        summary.runs += image.passes;
    }
    return summary;
}

ProgramSummary summarise_floor(const std::vector<ImageResult>& images) {
    return summarise(
        images, [](const ImageResult& image) { return image.floor > 0 ? image.floor : kNaN; }, referenceTime);
}

std::vector<std::string> read_list(const std::string& path) {
    std::vector<std::string> names;
    std::ifstream in(path);
    for (std::string name; in >> name;) names.push_back(name);
    return names;
}
