// In-process speed of the labelling routines next to the floor of copying the
// same int32 image in memory, on five image classes (random pixels at
// densities 0.1, 0.5 and 0.9, blobs of 4 x 4 pixels at density 0.5, a text
// page). Every routine is timed by its own clock (the time its program
// prints), fed to the benchmark as the iteration time, so allocating and
// clearing stay out of it; the copy and the block labellers' final pass
// alone are timed with the same clock. TessalByLoads, TessalByFetching and
// the same for sTessal are the block labellers with one of their two
// yardstick pixel readers on every row (engine/block_mask.h), where the
// labellers read the column bits.
//
//   bench_labelling [--size=N] [--page=FILE] [benchmark flags]
//
// --size sets the side of the random and blob images (default 4096), --page
// a plain-bitmap page to use instead of the synthetic 300 dpi page. After the
// runs a summary gives, per image, each routine's median time over the
// repetitions with its interquartile range, in nanoseconds per pixel and as
// a multiple of the copy's median time. For figures to quote, run it with
// repetitions, interleaved so that the machine's drift spreads evenly:
//
//   bench_labelling --benchmark_filter='copy|Tessal|final'
//                   --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/parse.h"
#include "common/text.h"
#include "engine/pass_frame.h"
#include "engine/stessal_tree.h"
#include "engine/tessal_tree.h"
#include "image/memory.h"
#include "labeller/routines.h"
#include "perf/bench_labelling/pictures.h"

namespace {

// The block labellers with one yardstick pixel reader on every row, to show
// what each gives against the labellers' column bits.
constexpr RoutineEntry kYardsticks[] = {
    {"TessalByLoads", [] { return tessal_with(PixelReader::Loads); }},
    {"TessalByFetching", [] { return tessal_with(PixelReader::Fetching); }},
    {"sTessalByLoads", [] { return stessal_with(PixelReader::Loads); }},
    {"sTessalByFetching", [] { return stessal_with(PixelReader::Fetching); }},
};

void labelBenchmark(benchmark::State& state, const RoutineEntry& routine, const Picture& picture) {
    if (!loadPicture(picture)) {
        state.SkipWithError("out of memory");
        return;
    }
    for (auto _ : state) {
        if (!routine.run()) {
            state.SkipWithError("out of memory");
            break;
        }
        state.SetIterationTime(tempo / 1000.0);
    }
    state.counters["provisional"] = numLabelProv;
    state.counters["components"] = lastLabel;
    unloadPicture();
}

// The final pass alone: the first pass and the flattening run once, the
// label slots they leave are saved, and every iteration puts them back
// (outside the clock) before timing one final pass over them.
template <class Tree>
void finalPassBenchmark(benchmark::State& state, Tree tree, const Picture& picture) {
    if (!loadPicture(picture) || !create_label_table() || !create_block_map()) {
        state.SkipWithError("out of memory");
        free_label_table();
        unloadPicture();
        return;
    }
    first_pass(tree);
    flatten_label_table();
    const std::vector<int32_t> slots(imgOut[0], imgOut[0] + picture.pixels.size());
    for (auto _ : state) {
        std::memcpy(imgOut[0], slots.data(), slots.size() * sizeof(int32_t));
        start_clock();
        final_pass();
        stop_clock();
        state.SetIterationTime(tempo / 1000.0);
    }
    free_block_map();
    free_label_table();
    unloadPicture();
}

// The flattening alone: the first pass runs once, the table entries it
// leaves are saved, and every iteration puts them back before timing one
// flattening.
template <class Tree>
void flatteningBenchmark(benchmark::State& state, Tree tree, const Picture& picture) {
    if (!loadPicture(picture) || !create_label_table()) {
        state.SkipWithError("out of memory");
        unloadPicture();
        return;
    }
    first_pass(tree);
    const int32_t issued = lastLabel;
    const std::vector<int32_t> heads(labelsSetHead, labelsSetHead + issued + 1);
    for (auto _ : state) {
        std::memcpy(labelsSetHead, heads.data(), heads.size() * sizeof(int32_t));
        lastLabel = issued;
        start_clock();
        flatten_label_table();
        stop_clock();
        state.SetIterationTime(tempo / 1000.0);
    }
    free_label_table();
    unloadPicture();
}

// The floor: one copy of the image's int32 array into another image's
// ready array, timed with the labellers' clock.
void copyBenchmark(benchmark::State& state, const Picture& picture) {
    if (!loadPicture(picture)) {
        state.SkipWithError("out of memory");
        return;
    }
    const size_t bytes = picture.pixels.size() * sizeof(int32_t);
    for (auto _ : state) {
        start_clock();
        std::memcpy(imgOut[0], imgIn[0], bytes);
        benchmark::ClobberMemory();
        stop_clock();
        state.SetIterationTime(tempo / 1000.0);
    }
    unloadPicture();
}

// ---------------------------------------------------------------------------
// Summary

// Prints as the console reporter does, keeps each repetition's time per
// iteration, and ends with a table of every routine against the copy of the
// same picture.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so a redirected run gives plain text.
    explicit SummaryReporter(std::map<std::string, double> pixels)
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular), pixels_(std::move(pixels)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0)
                seconds_[run.run_name.function_name].push_back(run.real_accumulated_time / double(run.iterations));
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf(
            "\nMedian over repetitions; IQR: interquartile range of the routine's times; "
            "x copy: median over the copy's median (its range from the two IQRs)\n");
        std::printf("%-10s %-12s %5s %10s %8s %8s %8s %16s\n", "image", "routine", "reps", "ms", "IQR %", "ns/px",
                    "x copy", "range");
        for (const auto& [picture, count] : pixels_) {
            const auto copy = seconds_.find("copy/" + picture);
            const bool haveCopy = copy != seconds_.end();
            const double copyMid = haveCopy ? quantile(copy->second, 0.5) : 0;
            for (const auto& [name, times] : seconds_) {
                const size_t slash = name.find('/');
                if (name.substr(slash + 1) != picture) continue;
                const double mid = quantile(times, 0.5), q1 = quantile(times, 0.25), q3 = quantile(times, 0.75);
                std::printf("%-10s %-12s %5zu %10.3f %8.1f %8.3f", picture.c_str(), name.substr(0, slash).c_str(),
                            times.size(), mid * 1e3, 100 * (q3 - q1) / mid, mid * 1e9 / count);
                if (haveCopy && copyMid > 0)
                    std::printf(" %8.2f %7.2f-%-7.2f", mid / copyMid, q1 / quantile(copy->second, 0.75),
                                q3 / quantile(copy->second, 0.25));
                std::printf("\n");
            }
        }
    }

private:
    std::map<std::string, double> pixels_;                // picture name -> pixel count
    std::map<std::string, std::vector<double>> seconds_;  // benchmark name -> per repetition
};

}  // namespace

int main(int argc, char** argv) {
    int32_t size = 4096;
    std::string page;
    for (int k = 1; k < argc; ++k) {
        const bool isSize = std::strncmp(argv[k], "--size=", 7) == 0;
        const bool isPage = std::strncmp(argv[k], "--page=", 7) == 0;
        if (!isSize && !isPage) continue;
        if (isSize) {
            if (!parse_number(std::string_view(argv[k] + 7), size)) {
                std::fprintf(stderr, "bench_labelling: %s: not a whole number\n", shown(argv[k]).c_str());
                return 2;
            }
            size = std::max(8, size);
        }
        if (isPage) page = argv[k] + 7;
        for (int rest = k; rest + 1 < argc; ++rest) argv[rest] = argv[rest + 1];
        --argc;
        --k;
    }
    static const std::vector<Picture> pictures = benchmarkPictures(size, page);
    std::map<std::string, double> pixels;
    for (const Picture& picture : pictures) {
        if (picture.pixels.empty()) {
            std::fprintf(stderr, "bench_labelling: %s: cannot read the page\n", shown(page).c_str());
            return 1;
        }
        pixels[picture.name] = double(picture.pixels.size());
        auto add = [&](const std::string& name, auto&& function) {
            benchmark::RegisterBenchmark((name + "/" + picture.name).c_str(), function)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        };
        add("copy", [&picture](benchmark::State& state) { copyBenchmark(state, picture); });
        const auto addRoutine = [&](const RoutineEntry& routine) {
            add(std::string(routine.name),
                [&picture, &routine](benchmark::State& state) { labelBenchmark(state, routine, picture); });
        };
        for (const RoutineEntry& routine : kRoutines) addRoutine(routine);
        for (const RoutineEntry& routine : kYardsticks) addRoutine(routine);
        add("finalTessal", [&picture](benchmark::State& state) {
            finalPassBenchmark(
                state, [](auto& mask) { tessalBlock(mask); }, picture);
        });
        add("flattenTessal", [&picture](benchmark::State& state) {
            flatteningBenchmark(
                state, [](auto& mask) { tessalBlock(mask); }, picture);
        });
        add("finalSTessal", [&picture](benchmark::State& state) {
            finalPassBenchmark(
                state, [](auto& mask) { stessalBlock(mask); }, picture);
        });
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter(pixels);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
