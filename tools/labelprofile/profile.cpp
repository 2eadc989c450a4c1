/*
 * Measures each chosen routine in three builds and turns the figures into CSV text. profile_image
 * first times the normal build, whose globals then hold the reference labelling, next runs the
 * stage-clock module for stage times and optional hardware counters, and last runs the counting
 * module once. Each module's labelling is compared with the reference before its figures are kept.
 * csv_preamble and csv_rows print the results and must be given the same counter group, since it
 * decides the columns. The image globals and the counter pointer are shared state, so only one
 * profile can run at a time.
 */
#include "tools/labelprofile/profile.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "common/csv.h"
#include "common/text.h"
#include "engine/block.h"
#include "clock/clock.h"
#include "engine/stessal_tree.h"
#include "engine/tessal_tree.h"
#include "image/image.h"
#include "labeller/routines.h"

namespace {

// The handle and module are written straight into the caller's fields, even when a later check
// fails, so that the ProbeModules destructor can unload and close what was opened. RTLD_LOCAL
// keeps one module's symbols from serving references in the other.
bool loadOne(const std::string& path, int level, void*& handle, const ProbeModule*& module, std::string& error) {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = path + ": " + (why ? why : "cannot be loaded");
        return false;
    }
    void* entry = dlsym(handle, kProbeModuleEntry);
    if (!entry) {
        error = path + ": not a probe module (no " + kProbeModuleEntry + ")";
        return false;
    }
    module = reinterpret_cast<ProbeModuleEntry>(entry)();
    // The count is checked before the names, because the loop below indexes the module's name
    // table up to the size of this program's own table.
    if (module->level != level || module->routineCount != kRoutines.size()) {
        error = path + ": built for another probe level or program table";
        return false;
    }
    // Routines are addressed by index alone in later calls, so the same index must mean the same
    // routine in every build. Equal counts do not show that; the names in order do.
    for (size_t k = 0; k < kRoutines.size(); ++k)
        if (kRoutines[k].name != module->names[k]) {
            error = path + ": built for another program table";
            return false;
        }
    return true;
}

}  // namespace

std::unique_ptr<ProbeModules> ProbeModules::load(const std::string& dir, std::string& error) {
    std::unique_ptr<ProbeModules> modules(new ProbeModules);
    // The second module is loaded only if the first was accepted. On failure the half-filled
    // object is destroyed on return, which releases whatever had been opened.
    if (!loadOne(dir + "/labelprofile_stages.so", 1, modules->stagesHandle_, modules->stages_, error) ||
        !loadOne(dir + "/labelprofile_counts.so", 2, modules->countsHandle_, modules->counts_, error))
        return nullptr;
    return modules;
}

ProbeModules::~ProbeModules() {
    // The function tables and their code live inside the modules, so the images must be freed
    // before dlclose. Either pointer may be null after a failed load.
    if (stages_) stages_->unload();
    if (counts_) counts_->unload();
    if (stagesHandle_) dlclose(stagesHandle_);
    if (countsHandle_) dlclose(countsHandle_);
}

std::string program_folder() {
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0) return ".";
    // readlink writes no closing zero and returns the length instead, so the string is cut to it.
    // A program directly under the root gives an empty folder, which still makes a correct path
    // once a slash and a file name are appended.
    path.resize(size_t(length));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Example: with start 0, marks at 100 and 3000000 and stop 5000000, the stages last 3 ms and 2 ms;
// the first mark's 100 ns belong to the first stage. On failure, stages may already hold the
// earlier entries.
bool stage_times(const ProbeRecord& record, std::vector<Stage>& stages, std::string& error) {
    stages.clear();
    if (record.startNs < 0 || record.stopNs < record.startNs) {
        error = "the clock was not read in order";
        return false;
    }
    if (record.stages == 0 || record.tooManyStages) {
        error = record.stages == 0 ? "no stage marks" : "more stage marks than can be kept";
        return false;
    }
    for (int k = 0; k < record.stages; ++k) {
        const int64_t begin = k == 0 ? record.startNs : record.stageNs[k];
        const int64_t end = k + 1 < record.stages ? record.stageNs[k + 1] : record.stopNs;
        // The first stage begins at the start reading and not at its mark, so the comparison of
        // end with begin would miss a first mark that lies before the start. It is tested against
        // startNs for that reason.
        if (record.stageNs[k] < record.startNs || end < begin || end > record.stopNs) {
            error = std::string("stage mark '") + record.stageName[k] + "' outside its place in the clocked interval";
            return false;
        }
        stages.push_back({record.stageName[k], double(end - begin) / 1e6});
    }
    return true;
}

namespace {

// The hook is a plain function pointer with no room for context, so the group is passed through
// this global. It must be set before a run that is given switchCounters, which does not test it
// for null.
CounterGroup* clockCounters = nullptr;  // the group the clock hook switches

void switchCounters(ProbeClock which) {
    if (which == ProbeClock::Start) clockCounters->start();
    else clockCounters->stop();
}

size_t pixelCount() { return size_t(width) * size_t(height); }

// The reference is the normal build's globals, so this must follow timeRoutine for the same
// routine with no other normal run between. The label images are compared byte for byte: the same
// components under other label numbers count as a difference.
bool sameLabelling(const ProbeModule& module, const ProbeRun& run, const char* build, const std::string& program,
                   std::string& error) {
    const int32_t* labels = module.labels();
    if (run.lastLabel != lastLabel || run.numLabelProv != numLabelProv || !labels ||
        std::memcmp(labels, imgOut[0], sizeof(int32_t) * pixelCount()) != 0) {
        error = std::string("the ") + build + " build of " + program + " labels the image differently";
        return false;
    }
    return true;
}

// The starting value for every minimum, since any real figure is below it. Where it survives, no
// figure was taken.
constexpr double kNone = std::numeric_limits<double>::infinity();
// Sets the stage columns in the header and in the rows. timeStages fails on a routine with more
// stages, so none is dropped from the CSV unnoticed.
constexpr size_t kStageColumns = 3;

// The normal build: the routine's own time, the least of `reps` runs; false
// when a run fails (out of memory), with `profile` left as it was.
bool timeRoutine(size_t index, int reps, ProgramProfile& profile) {
    double best = kNone;
    bool ok = true;
    for (int rep = 0; rep < reps && ok; ++rep) {
        ok = kRoutines[index].run();
        best = std::min(best, tempo);
    }
    if (!ok) return false;
    // The profile is written only after all runs succeeded. The time is the least of them, while
    // the two label counts are those the last run left in the globals.
    profile.timeMs = best;
    profile.provisional = numLabelProv;
    profile.components = lastLabel;
    return true;
}

// The stage-clock build: the stage times and its own time, each the least
// of `reps` runs; `ok` false when a run fails. False, with `error`, when a
// run's record cannot be read.
bool timeStages(const ProbeModule& stagesBuild, size_t index, int reps, ProgramProfile& profile, bool& ok,
                ProbeRun& run, std::string& error) {
    double best = kNone;
    for (int rep = 0; rep < reps && ok; ++rep) {
        ok = stagesBuild.run(index, nullptr, &run);
        std::vector<Stage> stages;
        if (ok && !stage_times(run.record, stages, error)) {
            error = profile.program + ": " + error;
            return false;
        }
        if (stages.size() > kStageColumns) {
            error = profile.program + ": more stages than the profile has columns for";
            return false;
        }
        best = std::min(best, run.tempo);
        // The first run supplies the names and later runs only lower the times. Each stage has its
        // own minimum, so the sum can be less than any single run: runs of 2 + 5 ms and 3 + 4 ms
        // give 2 and 4, in total 6 and not 7.
        if (profile.stages.empty()) profile.stages = stages;
        for (size_t k = 0; k < stages.size() && k < profile.stages.size(); ++k)
            profile.stages[k].ms = std::min(profile.stages[k].ms, stages[k].ms);
    }
    profile.probedMs = best;
    return true;
}

// The hardware counters over the stage-clock build's runs, the least of each;
// NaN for an event no run gave alone (the kernel multiplexed it).
void countEvents(const ProbeModule& stagesBuild, CounterGroup& counters, size_t index, int reps,
                 ProgramProfile& profile, bool& ok, ProbeRun& run) {
    clockCounters = &counters;
    profile.hardware.assign(counters.events().size(), kNone);
    for (int rep = 0; rep < reps && ok; ++rep) {
        ok = stagesBuild.run(index, switchCounters, &run);
        const std::vector<uint64_t> values = counters.read();
        if (values.size() != profile.hardware.size()) continue;  // multiplexed: no figure from this run
        for (size_t k = 0; k < values.size(); ++k)
            profile.hardware[k] = std::min(profile.hardware[k], double(values[k]));
    }
    clockCounters = nullptr;
    // Infinity served only to make the minimum work; NaN is what number prints as nan in the CSV.
    for (double& value : profile.hardware)
        if (value == kNone) value = NAN;
}

}  // namespace

// A routine that fails in any build gets a profile with ok false and the loop goes on. An image
// copy that does not fit, a different labelling or an unreadable stage record ends the whole call
// with false, and profiles then holds only the routines finished before it.
bool profile_image(const ProbeModules& modules, CounterGroup* counters, const ProfileOptions& options,
                   std::vector<ProgramProfile>& profiles, std::string& error) {
    profiles.clear();
    // One probed build holds a copy of the image at a time: with the normal
    // build's two images that makes four, not six.
    auto load = [&](const ProbeModule& module) {
        if (module.load(imgIn[0], width, height)) return true;
        error = "out of memory";
        return false;
    };
    // At least one run is needed: with none, the times would stay infinite and sameLabelling would
    // compare a run that never took place.
    const int reps = std::max(1, options.repetitions);
    for (size_t index : options.programs) {
        ProgramProfile profile;
        profile.program = std::string(kRoutines[index].name);
        if (!timeRoutine(index, reps, profile)) {
            profiles.push_back(profile);
            continue;
        }

        if (!load(modules.stages())) return false;
        ProbeRun run;
        bool ok = true;
        if (!timeStages(modules.stages(), index, reps, profile, ok, run, error)) return false;
        if (ok && !sameLabelling(modules.stages(), run, "stage-clock", profile.program, error)) return false;
        // The counters get runs of their own, after the timed ones, so switching them adds nothing
        // to the stage times. If one of these runs fails, ok turns false and the counting run is
        // skipped too.
        if (ok && counters && counters->available())
            countEvents(modules.stages(), *counters, index, reps, profile, ok, run);
        modules.stages().unload();

        // The counting build: one run, the counts do not vary.
        if (!load(modules.counts())) return false;
        if (ok) ok = modules.counts().run(index, nullptr, &run);
        if (ok && !sameLabelling(modules.counts(), run, "counting", profile.program, error)) return false;
        modules.counts().unload();
        profile.counts = run.record.counts;
        profile.ok = ok;
        profiles.push_back(profile);
    }
    return true;
}

namespace {

// A mask over a bit set of the letters a..t that counts the pixels tested;
// the actions do nothing.
struct UniformMask {
    uint32_t bits = 0;
    uint64_t tests = 0;
    // Bit 0 stands for a and bit 19 for t, so bits = 5 sets a and c. Each call counts, even when
    // the tree asks for the same pixel twice.
    bool test(int letter) {
        ++tests;
        return (bits >> letter) & 1u;
    }
    bool a() { return test(0); }
    bool b() { return test(1); }
    bool c() { return test(2); }
    bool d() { return test(3); }
    bool e() { return test(4); }
    bool f() { return test(5); }
    bool g() { return test(6); }
    bool h() { return test(7); }
    bool i() { return test(8); }
    bool j() { return test(9); }
    bool k() { return test(10); }
    bool l() { return test(11); }
    bool m() { return test(12); }
    bool n() { return test(13); }
    bool o() { return test(14); }
    bool p() { return test(15); }
    bool q() { return test(16); }
    bool r() { return test(17); }
    bool s() { return test(18); }
    bool t() { return test(19); }
    void new_label() {}
    void copy(Block) {}
    void merge(Block, Block) {}
};

}  // namespace

namespace {

// Mean pixel tests of the tree over the configurations that `runs` keeps.
template <class Runs>
double mean_tests(const std::string& program, Runs runs) {
    // Only these two names have a block tree here; any other returns 0 before the costly loop, and
    // csv_preamble leaves out its line.
    const bool four = program == "Tessal", three = program == "sTessal";
    if (!four && !three) return 0;
    constexpr uint32_t kConfigurations = 1u << 20;
    UniformMask mask;
    uint32_t kept = 0;
    // Walks the tree once for each of the 1048576 settings of twenty pixels, and the mask sums the
    // tests over all walks. Pixels that a tree never asks for do no harm: they repeat each outcome
    // equally often and leave the mean unchanged.
    for (uint32_t bits = 0; bits < kConfigurations; ++bits) {
        if (!runs(four, bits)) continue;
        ++kept;
        mask.bits = bits;
        if (four) tessalBlock(mask);
        else stessalBlock(mask);
    }
    // The filter must keep at least one configuration, or this divides by zero. A sum of 8388608
    // tests over all 1048576 would give 8 tests per block.
    return double(mask.tests) / kept;
}

}  // namespace

double uniform_tests_per_block(const std::string& program) {
    // Keeping every configuration gives each the same weight, which is a uniform distribution over
    // the pixels.
    return mean_tests(program, [](bool, uint32_t) { return true; });
}

namespace {

// Both NaN and infinity become nan, so a missing figure reads the same in every numeric column.
std::string number(double value) { return std::isfinite(value) ? significant_text(value, 6) : "nan"; }

}  // namespace

std::string csv_preamble(int repetitions, const CounterGroup* counters, const std::string& countersWhy,
                         const std::vector<size_t>& programs) {
    std::ostringstream out;
    out << "# labelprofile: minimum over " << repetitions << " repetitions\n";
    if (counters && counters->available()) out << "# hardware counters: user space, per run\n";
    else out << "# hardware counters: not offered here (" << countersWhy << ")\n";
    for (size_t index : programs) {
        const std::string name(kRoutines[index].name);
        const double uniform = uniform_tests_per_block(name);
        if (uniform > 0) out << "# uniform tests per block: " << name << " " << number(uniform) << "\n";
    }
    // The order of these names must match the order in which csv_rows writes its values; nothing
    // checks one against the other. A new column has to go into both, at the same place.
    out << "position,program,width,height,foreground,ok,time_ms,probed_ms";
    for (size_t k = 1; k <= kStageColumns; ++k) out << ",stage" << k << ",stage" << k << "_ms";
    out << ",pixel_reads,label_reads,label_writes,new_labels,joins,same_class,provisional,components,blocks,"
           "pixel_tests";
    if (counters && counters->available())
        for (const CounterEvent& event : counters->events()) out << "," << event.name;
    out << ",image\n";
    return out.str();
}

std::string csv_rows(const ImageFacts& image, const std::vector<ProgramProfile>& profiles,
                     const CounterGroup* counters) {
    std::ostringstream out;
    for (const ProgramProfile& p : profiles) {
        // A failed routine still gets a full row: ok is 0 and both times are nan, so the row
        // cannot be mistaken for a very fast run.
        out << image.position << "," << p.program << "," << image.width << "," << image.height << ","
            << image.foreground << "," << (p.ok ? 1 : 0) << "," << number(p.ok ? p.timeMs : NAN) << ","
            << number(p.ok ? p.probedMs : NAN);
        for (size_t k = 0; k < kStageColumns; ++k) {
            // A missing stage leaves two empty fields, its name and its time, which keeps the
            // later columns in line. A routine with two stages has one such pair.
            if (p.ok && k < p.stages.size()) out << "," << p.stages[k].name << "," << number(p.stages[k].ms);
            else out << ",,";
        }
        const ProbeCounts& c = p.counts;
        out << "," << c.pixelReads << "," << c.labelReads << "," << c.labelWrites << "," << c.newLabels << ","
            << c.joins << "," << c.sameClass << "," << p.provisional << "," << p.components << "," << c.blocks << ","
            << c.pixelTests;
        // The hardware list is empty when the routine failed before the counter runs; nan then
        // fills its columns to keep the row as long as the header.
        if (counters && counters->available())
            for (size_t k = 0; k < counters->events().size(); ++k)
                out << "," << number(k < p.hardware.size() ? p.hardware[k] : NAN);
        out << "," << csv_field(image.name) << "\n";
    }
    return out.str();
}
