/*
 * Reads the report's input files and joins them into one record per image. read_results turns
 * timing lines into ResultLines, group_by_image merges the passes over an image and computes its
 * statistics, and join_checks then adds the verdicts that read_check found. The names from
 * read_list must be at hand before grouping, because join_checks compares them. A malformed line
 * in a results or check file is counted and skipped, while a file that cannot be read ends the
 * call with an error text.
 */
#include "tools/report/results.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <tuple>

#include "common/csv.h"
#include "common/text.h"
#include "common/parse.h"
#include "programs/programs.h"
#include "tools/report/stats.h"

namespace {

// Stands for a time that is missing, failed or implausible. It compares unequal even to itself, so
// test for it with std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Keeps empty fields, so that counting fields can expose a malformed line: "1,,2" gives three,
// "1," gives two and an empty line gives one.
std::vector<std::string> splitCommas(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t comma = line.find(',', start);
        // Without a further comma the length is far beyond the end, and substr cuts it to the rest
        // of the line.
        fields.push_back(line.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return fields;
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A time field: false when it is not a number at all; a number that is not
// a plausible time becomes NaN and is counted.
bool parseTime(const std::string& field, double& value, int& implausible) {
    // Non-finite values must pass here, as NaN is a valid entry; infinity is sorted out below.
    if (!parse_decimal(field, value, NonFinite::accepted)) return false;
    if (std::isnan(value)) return true;  // the driver's mark of a failed run
    // Exactly kMaxPlausibleMs still counts as plausible. A bad value costs only this one time, not
    // the whole line.
    if (!std::isfinite(value) || value < 0 || value > kMaxPlausibleMs) {
        value = kNaN;
        ++implausible;
    }
    return true;
}

// Both bounds are inclusive, and value is left alone on failure.
bool parseInteger(const std::string& field, int64_t low, int64_t high, int64_t& value) {
    int64_t number = 0;
    if (!parse_number(field, number) || number < low || number > high) return false;
    value = number;
    return true;
}

// Opens a regular file for reading; never blocks on a FIFO or reads a folder.
bool openRegular(const std::string& path, std::ifstream& in, std::string& error) {
    // The type is checked before opening, because opening a FIFO would wait for a writer.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = "is a folder, not a file";
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "not a regular file";
        return false;
    }
    in.open(path, std::ios::binary);
    if (!in) {
        // A failed stream open need not set errno, and the text for 0 would not describe an error.
        error = std::strerror(errno ? errno : EACCES);
        return false;
    }
    return true;
}

// Counts '\r' as blank, so empty lines with Windows line ends are skipped too.
bool blank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

}  // namespace

// The table's order is the column order assumed for a results file that does not name its
// programs.
std::vector<std::string> default_programs() {
    std::vector<std::string> names;
    for (const ProgramEntry& entry : kProgramTable) names.emplace_back(entry.name);
    return names;
}

// Sets programs only on success. One empty name, as in "# programs: a,,b", refuses the whole
// header, and read_results then tries the line as a result.
bool parse_programs_header(const std::string& line, std::vector<std::string>& programs) {
    static const std::string tag = "# programs:";
    if (line.rfind(tag, 0) != 0) return false;
    std::vector<std::string> names;
    for (const std::string& field : splitCommas(line.substr(tag.size()))) {
        const std::string name = trimmed(field);
        if (name.empty()) return false;
        names.push_back(name);
    }
    programs = std::move(names);
    return true;
}

// The times come first, one per program, then height, width, foreground and position. With two
// programs, "1.5,2.0,480,640,1000,3" is a 480 high, 640 wide image at position 3. On failure
// result may be partly filled, so use it only after true.
bool parse_result_line(const std::string& text, size_t programs, ResultLine& result) {
    std::string line = text;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.pop_back();
    const std::vector<std::string> fields = splitCommas(line);
    if (fields.size() != programs + 4) return false;
    result.times.assign(programs, kNaN);
    result.implausible = 0;
    for (size_t k = 0; k < programs; ++k)
        if (!parseTime(fields[k], result.times[k], result.implausible)) return false;
    int64_t height = 0, width = 0, foreground = 0, position = 0;
    // Sides, pixel count and position must all fit int32_t, which makes the casts below lossless.
    // The product is taken in 64 bits, where two such sides cannot overflow.
    constexpr int64_t most = std::numeric_limits<int32_t>::max();
    // 0 x 0 is an image the driver could not read: its facts are unknown.
    if (!parseInteger(fields[programs], 0, most, height) || !parseInteger(fields[programs + 1], 0, most, width) ||
        (height == 0) != (width == 0) || height * width > most ||
        !parseInteger(fields[programs + 2], 0, height * width, foreground) ||
        !parseInteger(fields[programs + 3], 1, most, position))
        return false;
    result.height = int32_t(height);
    result.width = int32_t(width);
    result.foreground = int32_t(foreground);
    result.position = int32_t(position);
    return true;
}

bool read_results(const std::string& path, ResultsFile& results, std::string& error) {
    std::ifstream in;
    if (!openRegular(path, in, error)) return false;
    results.programs = default_programs();
    // True until the first line that is not blank. Only there may a header replace the default
    // programs; after any other line, even a rejected one, the columns are fixed.
    bool first = true;
    size_t number = 0;
    std::string line;
    while (std::getline(in, line)) {
        ++number;
        if (blank(line)) continue;
        std::vector<std::string> named;
        // A later header is accepted when it repeats the same names in the same order, as in
        // results files joined end to end. Different names would give the columns another meaning
        // halfway, so that fails the whole file.
        if (parse_programs_header(trimmed(line), named)) {
            if (first) results.programs = named;
            else if (named != results.programs) {
                error = "line " + std::to_string(number) + ": the programs change within the file";
                return false;
            }
            first = false;
            continue;
        }
        first = false;
        ResultLine parsed;
        if (parse_result_line(line, results.programs.size(), parsed)) {
            // Counts from accepted lines only; a rejected line adds nothing here.
            results.implausible += size_t(parsed.implausible);
            results.lines.push_back(std::move(parsed));
        } else {
            ++results.rejected;
        }
    }
    // The loop ends alike at the end of the file and on a read error; only bad() tells them apart.
    if (in.bad()) {
        error = "read error";
        return false;
    }
    return true;
}

std::vector<ImageResult> group_by_image(const std::vector<ResultLine>& lines, size_t programs,
                                        const std::vector<std::string>& names) {
    // Size and foreground are part of the key, so lines that share a position but differ in these
    // become separate images. The map also sets the order of the result: by position first, then
    // height, width and foreground.
    std::map<std::tuple<int32_t, int32_t, int32_t, int32_t>, ImageResult> byKey;
    for (const ResultLine& line : lines) {
        ImageResult& image = byKey[{line.position, line.height, line.width, line.foreground}];
        // No passes yet means the map has just created this entry, so the facts shared by its
        // lines are filled in once.
        if (image.passes == 0) {
            image.position = line.position;
            image.height = line.height;
            image.width = line.width;
            image.foreground = line.foreground;
            image.runs.resize(programs);
            if (line.position >= 1 && size_t(line.position) <= names.size())
                image.name = names[size_t(line.position) - 1];
        }
        ++image.passes;
        for (size_t k = 0; k < programs && k < line.times.size(); ++k) {
            // byPass keeps NaN so that its index stays the pass; times holds only usable values.
            // Passes of 3, NaN and 2 give byPass {3, NaN, 2}, one failed run, sorted times {2, 3}
            // and a minimum of 2.
            image.runs[k].byPass.push_back(line.times[k]);
            if (std::isnan(line.times[k])) ++image.runs[k].failed;
            else image.runs[k].times.push_back(line.times[k]);
        }
    }
    std::vector<ImageResult> images;
    for (auto& [key, image] : byKey) {
        for (ProgramRuns& runs : image.runs) {
            // Sorting must come first: the minimum is the front, and the quantile and iqr
            // functions expect sorted input. NaN would break the sort, but none got into times.
            std::sort(runs.times.begin(), runs.times.end());
            runs.minimum = runs.times.empty() ? kNaN : runs.times.front();
            runs.median = quantile_of_sorted(runs.times, 0.5);
            runs.iqr = iqr_of_sorted(runs.times);
            runs.cv = cv_of(runs.times);
        }
        images.push_back(std::move(image));
    }
    return images;
}

// A name without a slash comes back whole; one that ends in a slash gives an empty string.
std::string base_name(const std::string& name) {
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool read_list(const std::string& path, std::vector<std::string>& names, std::string& error) {
    std::ifstream in;
    if (!openRegular(path, in, error)) return false;
    names.clear();
    // Any whitespace ends a name, not just a line break. The order matters: the first name belongs
    // to position 1.
    for (std::string name; in >> name;) names.push_back(name);
    if (in.bad()) {
        error = "read error";
        return false;
    }
    return true;
}

bool parse_check_line(const std::string& text, CheckLine& check) {
    std::string line = text;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // Four fields, then the image name: quoted by csv_field(), or as older
    // files hold it, unquoted with any commas it has.
    std::vector<std::string> fields;
    if (!csv_split(line, fields, true, 4) || fields.size() != 5) return false;
    check.name = fields[4];
    int64_t position = 0;
    if (!parseInteger(fields[0], 1, std::numeric_limits<int32_t>::max(), position) ||
        !parseInteger(fields[1], 0, std::numeric_limits<int64_t>::max(), check.foreground))
        return false;
    check.position = int32_t(position);
    // An empty field, "-" or "failed" means there is no component count, stored as -1; other text
    // rejects the line.
    if (!parseInteger(fields[2], 0, std::numeric_limits<int64_t>::max(), check.components)) {
        if (!fields[2].empty() && fields[2] != "-" && fields[2] != "failed") return false;
        check.components = -1;
    }
    const std::string& verdict = fields[3];
    if (verdict == "agree") {
        check.agree = true;
        check.detail.clear();
    } else if (verdict.rfind("disagree", 0) == 0 && (verdict.size() == 8 || verdict[8] == ' ')) {
        // "disagree" must stand alone or be followed by a blank, so "disagreement" is refused.
        // "disagree 3 vs 4" leaves the detail "3 vs 4".
        check.agree = false;
        check.detail = trimmed(verdict.substr(8));
    } else if (verdict == "unchecked") {
        check.agree = false;
        // The other verdicts leave checked as it came in, so each line needs a fresh CheckLine, as
        // read_check gives it.
        check.checked = false;
        check.detail.clear();
    } else {
        return false;
    }
    return true;
}

bool read_check(const std::string& path, CheckFile& check, std::string& error) {
    std::ifstream in;
    if (!openRegular(path, in, error)) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (blank(line)) continue;
        CheckLine parsed;
        if (parse_check_line(line, parsed)) check.lines.push_back(std::move(parsed));
        else ++check.rejected;
    }
    if (in.bad()) {
        error = "read error";
        return false;
    }
    return true;
}

size_t join_checks(std::vector<ImageResult>& images, const std::vector<CheckLine>& checks) {
    // A multimap, because group_by_image can return several images for one position. The pointers
    // hold as long as images is not resized.
    std::multimap<int32_t, ImageResult*> byPosition;
    for (ImageResult& image : images) byPosition.emplace(image.position, &image);
    size_t unmatched = 0;
    for (const CheckLine& check : checks) {
        ImageResult* match = nullptr;
        const auto [from, to] = byPosition.equal_range(check.position);
        for (auto at = from; at != to && !match; ++at) {
            ImageResult& image = *at->second;
            // The name decides when the image has one; otherwise the foreground count has to
            // match.
            const bool sameImage = image.name.empty() ? check.foreground == image.foreground : check.name == image.name;
            if (sameImage) match = &image;
        }
        if (!match) {
            // Counted before checked is looked at, so an unchecked line without an image counts as
            // unmatched too.
            ++unmatched;
            continue;
        }
        // The driver could not look at it: it stays as not checked.
        if (!check.checked) continue;
        // The first disagreement sticks: agree, disagree, agree ends as Disagree, with the detail
        // and component count of the second line.
        if (match->check != Check::Disagree) {
            match->components = check.components;
            if (!check.agree) {
                match->check = Check::Disagree;
                match->checkDetail = check.detail;
            } else {
                match->check = Check::Agree;
            }
        }
    }
    return unmatched;
}
