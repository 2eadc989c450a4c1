// In-process speed of pTessal and psTessal against their thread count, next
// to Tessal on one thread and to a copy of the same int32 image run by the
// same number of threads.
//
//   bench_threads [--size=N] [--page=FILE] [--threads=LIST] [--rounds=N] [--only=NAMES]
//                 [--one-strip-per-thread]
//
// Pictures: random pixels at densities 0.1, 0.5 and 0.9 and blobs of 4 x 4
// pixels, N x N (default 8192), and a 600 dpi text page (synthetic, or the
// plain-bitmap FILE). LIST is a comma list of thread counts, "all" standing
// for the CPUs the process may run on (default 1,2,4,8,all). NAMES is a comma
// list of pictures to keep (default: all five). --one-strip-per-thread adds
// pTessal/1 and psTessal/1, the same labellers cut into one strip per thread
// instead of several dealt out as threads come free.
//
// Every run is timed by the labellers' own clock, whose threads are started
// before it and wait for it; the copy's threads too. Each picture is loaded
// once; then every round runs each routine at each thread count once, in an
// order shuffled anew per round (a first round is not counted), so drift and
// other load spread over all of them alike. Per picture the summary gives each
// run's median time over the rounds with its interquartile range, its
// speed-up over Tessal's median (the range from the quartiles of both),
// parallel efficiency (speed-up over threads), the copy's own speed-up over
// its one-thread median, and the routine's speed-up as a share of the copy's
// at the same thread count. The load averages before and after each picture
// are printed beside it: on a busy machine, read the figures with them.

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "common/parse.h"
#include "common/text.h"
#include "engine/labelling.h"
#include "engine/team.h"
#include "engine/threads.h"
#include "image/memory.h"
#include "perf/bench_labelling/pictures.h"

namespace {

// PTessalStatic and PsTessalStatic: one strip per thread, as a yardstick for
// what dealing several strips per thread to whichever thread is free gives.
enum class Routine { Tessal, Copy, PTessal, PsTessal, PTessalStatic, PsTessalStatic };

struct Run {
    Routine routine;
    int threads;
    std::vector<double> ms;
};

const char* nameOf(Routine routine) {
    switch (routine) {
    case Routine::Tessal: return "Tessal";
    case Routine::Copy: return "copy";
    case Routine::PTessal: return "pTessal";
    case Routine::PsTessal: return "psTessal";
    case Routine::PTessalStatic: return "pTessal/1";
    case Routine::PsTessalStatic: return "psTessal/1";
    }
    return "?";
}

// imgIn into imgOut by `threads` threads, each a share of nearly equal length
// of the one block of pixels; the clock as the labellers hold it.
bool parallelCopy(int threads) {
    const size_t count = size_t(width) * size_t(height);
    Team team(threads);
    return team.run(start_clock, [&](int k) {
        const size_t from = count * size_t(k) / size_t(team.size());
        const size_t to = count * size_t(k + 1) / size_t(team.size());
        std::memcpy(imgOut[0] + from, imgIn[0] + from, (to - from) * sizeof(int32_t));
        team.sync();
        if (k == 0) stop_clock();
    });
}

bool runOnce(const Run& run) {
    switch (run.routine) {
    case Routine::Tessal: return tessal();
    case Routine::Copy: return parallelCopy(run.threads);
    case Routine::PTessal: return ptessal_with(run.threads, PixelReader::ByRow);
    case Routine::PsTessal: return pstessal_with(run.threads, PixelReader::ByRow);
    case Routine::PTessalStatic: return ptessal_with(run.threads, PixelReader::ByRow, run.threads);
    case Routine::PsTessalStatic: return pstessal_with(run.threads, PixelReader::ByRow, run.threads);
    }
    return false;
}

std::string loadAverages() {
    FILE* file = std::fopen("/proc/loadavg", "r");
    if (!file) return "?";
    char text[128] = {};
    const bool read = std::fgets(text, sizeof text, file) != nullptr;
    std::fclose(file);
    if (!read) return "?";
    std::istringstream fields(text);
    std::string one, five, fifteen;
    fields >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

const Run* find(const std::vector<Run>& runs, Routine routine, int threads) {
    for (const Run& run : runs)
        if (run.routine == routine && run.threads == threads) return &run;
    return nullptr;
}

void summarise(const Picture& picture, const std::vector<Run>& runs, int rounds, const std::string& loadBefore) {
    std::printf("\n%s, %d x %d, %d rounds; load averages %s before, %s after\n", picture.name.c_str(), picture.width,
                picture.height, rounds, loadBefore.c_str(), loadAverages().c_str());
    std::printf("%-10s %7s %9s %8s %8s %15s %6s %9s %8s\n", "routine", "threads", "median ms", "IQR %", "speed-up",
                "range", "eff.", "copy s-u", "of copy");
    const Run* tessal = find(runs, Routine::Tessal, 1);
    const Run* copyOne = find(runs, Routine::Copy, 1);
    const double tessalMid = quantile(tessal->ms, 0.5);
    const double tessalQ1 = quantile(tessal->ms, 0.25), tessalQ3 = quantile(tessal->ms, 0.75);
    for (const Run& run : runs) {
        const double mid = quantile(run.ms, 0.5), q1 = quantile(run.ms, 0.25), q3 = quantile(run.ms, 0.75);
        std::printf("%-10s %7d %9.3f %8.1f", nameOf(run.routine), run.threads, mid, 100 * (q3 - q1) / mid);
        const Run* copy = find(runs, Routine::Copy, run.threads);
        const double copySpeedUp = copy && copyOne ? quantile(copyOne->ms, 0.5) / quantile(copy->ms, 0.5) : 0;
        if (run.routine == Routine::Copy) {
            std::printf(" %8s %15s %6s %9.2f %8s\n", "", "", "", copySpeedUp, "");
            continue;
        }
        const double speedUp = tessalMid / mid;
        char range[40];
        std::snprintf(range, sizeof range, "%.2f-%.2f", tessalQ1 / q3, tessalQ3 / q1);
        std::printf(" %8.2f %15s %6.2f", speedUp, range, speedUp / run.threads);
        if (run.routine == Routine::Tessal || copySpeedUp <= 0) std::printf("\n");
        else std::printf(" %9.2f %8.2f\n", copySpeedUp, speedUp / copySpeedUp);
    }
    std::fflush(stdout);
}

bool parseThreads(const std::string& list, std::vector<int>& counts) {
    std::stringstream items(list);
    for (std::string item; std::getline(items, item, ',');) {
        if (item == "all") {
            counts.push_back(affinity_cpus());
            continue;
        }
        char* end = nullptr;
        const long count = std::strtol(item.c_str(), &end, 10);
        if (item.empty() || *end || count < 1 || count > kMaxLabellingThreads) return false;
        counts.push_back(int(count));
    }
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    return !counts.empty();
}

// Tessal once, then the copy and both parallel routines at every count, and
// with one strip per thread at every count above 1 when asked.
std::vector<Run> plannedRuns(const std::vector<int>& counts, bool oneStripPerThread) {
    std::vector<Run> runs{{Routine::Tessal, 1, {}}};
    for (Routine routine : {Routine::Copy, Routine::PTessal, Routine::PsTessal})
        for (int count : counts) runs.push_back({routine, count, {}});
    if (oneStripPerThread)
        for (Routine routine : {Routine::PTessalStatic, Routine::PsTessalStatic})
            for (int count : counts)
                if (count > 1) runs.push_back({routine, count, {}});
    return runs;
}

// Round 0 checks every parallel run's labels against Tessal's; rounds 1 to
// `rounds` record the times, each round in a shuffled order. False, said on
// standard error, when a run fails or labels otherwise.
bool timeRuns(const Picture& picture, std::vector<Run>& runs, int rounds, const std::vector<int32_t>& tessalLabels,
              std::mt19937& shuffler) {
    std::vector<size_t> order(runs.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    for (int round = 0; round <= rounds; ++round) {
        std::shuffle(order.begin(), order.end(), shuffler);
        for (size_t k : order) {
            if (!runOnce(runs[k])) {
                std::fprintf(stderr, "bench_threads: %s: %s on %d threads failed\n", picture.name.c_str(),
                             nameOf(runs[k].routine), runs[k].threads);
                return false;
            }
            if (round > 0) {
                runs[k].ms.push_back(tempo);
            } else if (runs[k].routine != Routine::Tessal && runs[k].routine != Routine::Copy) {
                if (!std::equal(tessalLabels.begin(), tessalLabels.end(), imgOut[0])) {
                    std::fprintf(stderr, "bench_threads: %s: %s on %d threads does not give Tessal's labels\n",
                                 picture.name.c_str(), nameOf(runs[k].routine), runs[k].threads);
                    return false;
                }
            }
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int32_t size = 8192;
    int rounds = 11;
    std::string page, threadList = "1,2,4,8,all", only;
    bool oneStripPerThread = false;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        std::string value;
        const auto flag = [&](const char* name) {
            const size_t length = std::strlen(name);
            if (arg.compare(0, length, name) != 0) return false;
            value = arg.substr(length);
            return true;
        };
        const auto whole = [&](int& number, int least) {
            if (!parse_number(value, number)) {
                std::fprintf(stderr, "bench_threads: %s: not a whole number\n", shown(arg).c_str());
                std::exit(2);
            }
            number = std::max(least, number);
        };
        if (flag("--size=")) whole(size, 8);
        else if (flag("--page=")) page = value;
        else if (flag("--threads=")) threadList = value;
        else if (flag("--rounds=")) whole(rounds, 1);
        else if (flag("--only=")) only = "," + value + ",";
        else if (arg == "--one-strip-per-thread") oneStripPerThread = true;
        else {
            std::fprintf(stderr,
                         "usage: bench_threads [--size=N] [--page=FILE] [--threads=LIST] [--rounds=N] "
                         "[--only=NAMES] [--one-strip-per-thread]\n");
            return 2;
        }
    }
    std::vector<int> counts;
    if (!parseThreads(threadList, counts)) {
        std::fprintf(stderr, "bench_threads: --threads=%s: not a list of thread counts\n", shown(threadList).c_str());
        return 2;
    }
    const auto wanted = [&](const std::string& name) {
        return only.empty() || only.find("," + name + ",") != std::string::npos;
    };

    std::printf("bench_threads: %d CPUs in the affinity mask; threads", affinity_cpus());
    for (int count : counts) std::printf(" %d", count);
    std::printf(
        "; speed-up: Tessal's median over the routine's; eff.: speed-up over threads; copy s-u: the copy's\n"
        "one-thread median over its median at these threads; of copy: speed-up over the copy's speed-up\n");

    std::mt19937 shuffler(23);
    const struct {
        const char* name;
        double density;
        int32_t grain;
    } generated[] = {{"random0.1", 0.1, 1}, {"random0.5", 0.5, 1}, {"random0.9", 0.9, 1}, {"blobs4", 0.5, 4}};
    std::vector<std::string> names;
    for (const auto& g : generated) names.push_back(g.name);
    names.push_back("page600");
    for (size_t p = 0; p < names.size(); ++p) {
        if (!wanted(names[p])) continue;
        // One picture at a time: at 8192 x 8192 each image array is 256 MiB.
        const Picture picture = p < 4 ? generatedPicture(names[p], size, generated[p].density, generated[p].grain)
                                : page.empty() ? syntheticPage("page600", 2)
                                               : pageFromFile(page, "page600");
        if (picture.pixels.empty()) {
            std::fprintf(stderr, "bench_threads: %s: cannot read the page\n", shown(page).c_str());
            return 1;
        }
        if (!loadPicture(picture)) {
            std::fprintf(stderr, "bench_threads: %s: out of memory\n", picture.name.c_str());
            return 1;
        }
        // Tessal's labels, for the parallel runs of the first round to be
        // checked against: a figure of a routine that labels wrongly is none.
        if (!tessal()) {
            std::fprintf(stderr, "bench_threads: %s: out of memory\n", picture.name.c_str());
            return 1;
        }
        const std::vector<int32_t> tessalLabels(imgOut[0], imgOut[0] + picture.pixels.size());
        std::vector<Run> runs = plannedRuns(counts, oneStripPerThread);
        const std::string loadBefore = loadAverages();
        if (!timeRuns(picture, runs, rounds, tessalLabels, shuffler)) return 1;
        summarise(picture, runs, rounds, loadBefore);
        unloadPicture();
    }
    return 0;
}
