#pragma once

// The report's section on the labellers that run several threads, from the
// batches the main job ran at each thread count: BASE/resultadosThreads_T.txt
// (programs Tessal, pTessal and psTessal; the batch's record beside it says
// threads=T), over the list BASE/images/threads.txt. It gives the speed-up of
// each program over Tessal on the same image in the same batch against the
// thread count, beside the speed-up of a copy of the same int32 image by as
// many threads over the copy by one (as each batch's driver timed them
// before its first pass), in a table and a chart. When the main
// job left the batches out it wrote why to BASE/resultadosThreads.skipped,
// and the section says so instead.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tools/report/results.h"
#include "tools/report/sections.h"

// One batch: its thread count and what it measured.
struct ThreadsBatch {
    int threads = 0;
    std::string recorded;  // the record's threads= value ("" when there is none)
    std::string loadBefore, loadAfter;
    std::vector<std::string> programs;
    std::vector<ImageResult> images;
    std::map<std::string, std::string> context;  // the batch's record, copy.T.WxH among it
};

// The thread counts of the results files in `base` named
// resultadosThreads_T.txt, ascending.
std::vector<int> threads_batches_in(const std::string& base);

// The speed-ups, computed once for the table, the chart and the times per
// image: per batch, each program's speed-up over Tessal on each image and
// their geometric mean, and the copy's.
struct ThreadsFigures {
    std::vector<std::string> programs;  // besides Tessal, in the first batch's order
    struct Batch {
        std::vector<double> speedUps;                    // per program: geometric mean over the images
        std::vector<std::vector<double>> imageSpeedUps;  // per program, per image
        std::vector<double> copyMs;                      // per image; 0: not timed
        double copySpeedUp = 0;                          // geometric mean over the images; NaN when not timed
    };
    std::vector<Batch> batches;  // in the order given
};
ThreadsFigures analyse_threads(const std::vector<ThreadsBatch>& batches,
                               const std::function<double(int32_t, int32_t, int)>& copyMs);

// The section's Markdown and its chart for the batches given (ascending
// thread counts); `copyMs(height, width, threads)` gives the copy's time (0:
// not timed). Empty when there are no batches.
struct ThreadsSection {
    std::string markdown;
    std::vector<ChartPlan> charts;
};
ThreadsSection threads_section(const std::vector<ThreadsBatch>& batches, bool withCharts,
                               const std::function<double(int32_t, int32_t, int)>& copyMs);

// Reads the batches in `base` and the skip note, takes the copies from their
// records (unless the report leaves the floor out), and returns
// the section, its charts added to the report's. Empty when the main job
// left no trace of the batches.
std::string add_threads_section(Report& report, const std::string& base);
