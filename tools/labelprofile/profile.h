#pragma once

// Per-stage times and operation counts of the labelling routines, measured
// in this process. Three builds of the routines take part: the normal one
// (kRoutines, linked in: the routine's own time, as its program measures it),
// the stage-clock build and the counting build (probe modules, loaded from
// the programs' folder).

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "clock/probe.h"
#include "tools/labelprofile/counters.h"
#include "tools/labelprofile/probe_module.h"

// The two probed builds, loaded.
class ProbeModules {
public:
    // Loads labelprofile_stages.so and labelprofile_counts.so from `dir`;
    // null with `error` set when either cannot be used.
    static std::unique_ptr<ProbeModules> load(const std::string& dir, std::string& error);
    ~ProbeModules();
    ProbeModules(const ProbeModules&) = delete;
    ProbeModules& operator=(const ProbeModules&) = delete;

    const ProbeModule& stages() const { return *stages_; }
    const ProbeModule& counts() const { return *counts_; }

private:
    ProbeModules() = default;
    void* stagesHandle_ = nullptr;
    void* countsHandle_ = nullptr;
    const ProbeModule* stages_ = nullptr;
    const ProbeModule* counts_ = nullptr;
};

// The folder of the running program.
std::string program_folder();

struct Stage {
    std::string name;
    double ms = 0;  // minimum over the repetitions
};

struct ProgramProfile {
    std::string program;
    bool ok = false;      // false: the routine ran out of memory
    double timeMs = 0;    // normal build: minimum of its own time
    double probedMs = 0;  // stage-clock build: minimum of its own time
    std::vector<Stage> stages;
    ProbeCounts counts;  // counting build, one run
    int32_t provisional = 0;
    int32_t components = 0;
    std::vector<double> hardware;  // per event of the counter group, minimum; empty when none
};

// The stages of one probed run, which partition its clocked interval: the
// first from the clock's start reading, each next one from its mark, the
// last up to the stop reading. False, with `error`, when the marks do not
// lie in order inside the interval.
bool stage_times(const ProbeRecord& record, std::vector<Stage>& stages, std::string& error);

struct ProfileOptions {
    int repetitions = 3;
    std::vector<size_t> programs;  // indices into kRoutines
};

// Profiles every chosen routine on the image in imgIn (width x height,
// border background), with imgOut allocated. The probed builds must label
// it exactly as the normal one does; a difference, or stage marks out of
// place, is a fault of the probes and fails with `error`.
bool profile_image(const ProbeModules& modules, CounterGroup* counters, const ProfileOptions& options,
                   std::vector<ProgramProfile>& profiles, std::string& error);

// Pixel tests per block of the tree behind `program` (Tessal, sTessal) over
// all configurations of the mask pixels, each equally likely; 0 for a
// program without a block tree.
double uniform_tests_per_block(const std::string& program);

// The CSV that the report reads: '#' lines of facts about the run, a header,
// then one row per image and program.
struct ImageFacts {
    int position = 0;  // 1-based, in the list
    std::string name;
    int32_t width = 0, height = 0;
    int64_t foreground = 0;
};
std::string csv_preamble(int repetitions, const CounterGroup* counters, const std::string& countersWhy,
                         const std::vector<size_t>& programs);
std::string csv_rows(const ImageFacts& image, const std::vector<ProgramProfile>& profiles,
                     const CounterGroup* counters);
