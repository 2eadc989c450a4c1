#pragma once

// Results files of the batch benchmark and their aggregation by image.
//
// One line per image and pass: "t1,...,tN,height,width,foreground,position",
// times in milliseconds, one per program. Without a header the programs are
// the default table's, in its order; a first line "# programs: P1,P2,..."
// names them otherwise. A time counts as a run only when it is a finite
// number from 0 up to kMaxPlausibleMs; anything else (nan, inf, a negative
// or absurd number) is a failed run.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A time above this (about 11.6 days) cannot come from a run of this
// benchmark, whose runs have a time limit: it is counted as a failed run.
constexpr double kMaxPlausibleMs = 1e9;

struct ResultLine {
    std::vector<double> times;  // NaN for a failed run
    int32_t height = 0, width = 0, foreground = 0, position = 0;
    int implausible = 0;  // times that were numbers but not plausible ones
};

// Parses one line with `programs` time fields; false when it does not hold
// programs + 4 comma-separated fields of the right kinds, or when its image
// facts are impossible (one side 0 and not the other, more than 2147483647
// pixels, more foreground pixels than pixels, a position below 1). A size of
// 0 x 0 is the driver's mark of an image it could not read.
bool parse_result_line(const std::string& text, size_t programs, ResultLine& result);

// The program names of a "# programs: P1,P2,..." line; false when the line
// is not one.
bool parse_programs_header(const std::string& line, std::vector<std::string>& programs);

// The default table's program names, in results-column order.
std::vector<std::string> default_programs();

struct ResultsFile {
    std::vector<std::string> programs;  // from the header, else the default table
    std::vector<ResultLine> lines;
    size_t rejected = 0;     // lines that could not be parsed
    size_t implausible = 0;  // times counted as failed runs though they were numbers
};

// Reads a results file; false with `error` when it cannot be read: missing
// (errno ENOENT), not a regular file, unreadable, or naming its programs
// more than once in different ways.
bool read_results(const std::string& path, ResultsFile& results, std::string& error);

// Outcome of the correctness cross-check for one image.
enum class Check { None, Agree, Disagree };

// Per image and program: the good runs and what they add up to.
struct ProgramRuns {
    std::vector<double> times;  // good runs, ascending
    int failed = 0;
    double minimum = 0;          // NaN when no run was good
    double median = 0;           // NaN when no run was good
    double iqr = 0;              // interquartile range; NaN below two good runs
    double cv = 0;               // coefficient of variation (sample standard deviation over mean); NaN below two
    std::vector<double> byPass;  // every pass's time in the order of the lines, the passes' order; NaN: failed
};

// One image of a data set: every line with the same position and facts.
struct ImageResult {
    int32_t position = 0, height = 0, width = 0, foreground = 0;
    std::string name;  // from the image list, when it is known
    int passes = 0;
    std::vector<ProgramRuns> runs;  // one per program, in column order
    double floor = 0;               // memory-copy time of the image's int32 array, ms (0: not measured)
    int64_t components = -1;        // from the cross-check; -1 when unknown
    Check check = Check::None;
    std::string checkDetail;  // "Program=count ..." of a disagreement

    double density() const { return height && width ? double(foreground) / (double(height) * double(width)) : 0; }
    int64_t pixels() const { return int64_t(height) * width; }
};

// Groups the lines by image in order of position, sorting each program's
// good runs and taking their minimum, median and spread. `names`, the image
// list, names the images by position when it is long enough.
std::vector<ImageResult> group_by_image(const std::vector<ResultLine>& lines, size_t programs,
                                        const std::vector<std::string>& names);

// The POSIX cksum of a file: the CRC that `cksum FILE` prints and its size.
struct FileCksum {
    bool known = false;  // the file could be read
    uint32_t crc = 0;
    uint64_t bytes = 0;
};

// One data set as the report shows it.
struct DataSet {
    std::string key;  // file stem of its outputs
    std::string title;
    std::string results, list;                     // paths as given or relative to the base folder
    std::string resultsPath, listPath, checkPath;  // paths to read
    bool present = false;                          // its results file was read
    bool listRead = false;
    std::string listError;  // why the list could not be read
    std::vector<std::string> programs;
    int reference = -1;  // column of the reference program; -1 when it is not in the set
    size_t rejected = 0, implausible = 0;
    bool checkRead = false;
    size_t checkRejected = 0, checkUnmatched = 0;
    FileCksum listCksum;      // of the list file as read
    std::string contextPath;  // the batch's own record, RESULTS.context
    bool contextRead = false;
    std::map<std::string, std::string> context;
    std::vector<double> passLoads;  // the 1-minute load average after each pass, as the driver recorded it
    std::vector<ImageResult> images;
};

// A name without its folders: "a.pbm" of "images/mine/a.pbm".
std::string base_name(const std::string& name);

// Reads an image list (names separated by white space); false with `error`
// when it is missing, not a regular file or unreadable.
bool read_list(const std::string& path, std::vector<std::string>& names, std::string& error);

// One line of a results file's cross-check side file,
// "position,foreground,components,verdict,image".
struct CheckLine {
    int32_t position = 0;
    int64_t foreground = 0;
    int64_t components = -1;  // -1 when no program gave a count
    bool agree = false;
    std::string detail;   // what follows "disagree"
    std::string name;     // may hold commas
    bool checked = true;  // false for "unchecked": the driver could not do the check
};

bool parse_check_line(const std::string& text, CheckLine& check);

struct CheckFile {
    std::vector<CheckLine> lines;
    size_t rejected = 0;
};

// Reads a cross-check file; false with `error` as read_results.
bool read_check(const std::string& path, CheckFile& check, std::string& error);

// Joins check lines to the images by position, and by name where both have
// one (by foreground count otherwise). An image with several lines (batches
// appended to one file) disagrees when any of them does. Returns the count
// of lines that matched no image.
size_t join_checks(std::vector<ImageResult>& images, const std::vector<CheckLine>& checks);
