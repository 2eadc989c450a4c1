#pragma once

// The report's section on where the time goes, from labelprofile's CSV of a
// data set: a stacked bar chart of the stages per program next to the
// memory-copy floor, and a table of operation counts per pixel.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tools/report/sections.h"

struct ProfileRow {
    int position = 0;
    std::string program;
    int32_t width = 0, height = 0;
    bool ok = false;
    double timeMs = 0, probedMs = 0;
    std::vector<std::pair<std::string, double>> stages;
    std::map<std::string, double> counts;  // by CSV column: pixel_reads, ..., cycles when there
    std::string image;
};

struct ProfileData {
    std::vector<std::string> facts;  // the '#' lines, without the '# '
    std::vector<std::string> hardwareColumns;
    std::map<std::string, double> uniformTestsPerBlock;  // by program
    std::vector<ProfileRow> rows;
};

// Reads a labelprofile CSV; false with `error` when it cannot be read or a
// line does not fit its header.
bool read_profile(const std::string& path, ProfileData& data, std::string& error);

struct ProfileChart {
    std::string dataFile;  // in the report's folder
    std::string dataText;
    std::string script;  // gnuplot commands drawing it
};

struct ProfileSection {
    std::string markdown;  // empty when the set has no profile
    std::vector<ProfileChart> charts;
};

// The section for data set `key` (title `title`) from `path`, the charts
// drawn into `outDir`. `floorMs` gives the memory-copy floor of a height x
// width image (0: none); charts only when `withCharts`.
ProfileSection profile_section(const std::string& path, const std::string& key, const std::string& title,
                               const std::string& outDir, bool withCharts,
                               const std::function<double(int32_t, int32_t)>& floorMs);

// The sections of the report's sets from the profiles beside their results
// in `base` (BASE/profile_KEY.csv), by set key; their charts join the
// report's.
std::map<std::string, std::string> add_profile_sections(Report& report, const std::string& base);
