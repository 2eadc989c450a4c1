#pragma once

// The report as a whole: what was read, its analysis, and the Markdown
// sections made from them, each by a function of its own so that a section
// is added with one call. The sections read their figures from the analysis
// and compute none.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/report/analysis.h"
#include "tools/report/context.h"
#include "tools/report/results.h"
#include "tools/report/verdict.h"

// A chart the report draws: its data file and the gnuplot commands.
struct ChartPlan {
    std::string setKey;  // the data set it belongs to
    std::string stem;    // STEM.png, STEM.dat or STEM_bars.dat
    std::string alt;     // text of its Markdown link
    std::string dataFile, dataText;
    std::string script;
};

struct Report {
    std::string made;  // when the batches ran, as they recorded it ("not recorded")
    bool withFloor = true, withCharts = true;
    std::string outDir;  // ends in '/'
    std::vector<DataSet> sets;
    std::vector<ContextItem> machine, build;  // as the batches recorded them
    std::vector<std::string> floorNotes;      // image sizes whose floor was not recorded, and why
    uint64_t floorCacheBytes = 0;             // the cache the floor's copies missed; 0: not recorded
    bool floorCacheShown = false;             // its size was the kernel's, not assumed
    std::vector<ChartPlan> charts;
    std::vector<SetAnalysis> analysis;   // one per set, in the order of `sets` (analyse())
    std::vector<TwoBatches> twoBatches;  // sets that are two batches of one list (two_batches())
};

// The analysis of one of the report's sets, and its verdicts; null when the
// report was not analysed.
const SetAnalysis* analysis_of(const Report& report, const DataSet& set);
const SetVerdicts* verdicts_of(const Report& report, const DataSet& set);

// The charts of every set: a bar chart each, and for the artificial set the
// time against density (at its largest random size) and against size.
// Charts with nothing to draw are left out.
std::vector<ChartPlan> plan_charts(const Report& report);

std::string header_section(const Report& report);
// Per data set, the fastest program and each program against the reference
// in words and numbers, before anything else.
std::string headline_section(const Report& report);
// Two batches of one list: per program its verdict in each and the change
// between them, "- B: slower in both batches: 0.959× and 0.948×; second /
// first 0.989 (0.949–1.028), no change shown". Empty without such a pair.
std::string two_batches_headline(const Report& report);
// The verdicts by class of image of one set: a table, classes as rows.
std::string class_section(const DataSet& set, const SetVerdicts& verdicts);
// Disagreements of the cross-check, a noisy machine, lines left out: at the
// top, where they cannot be missed.
std::string warnings_section(const Report& report);
std::string context_section(const Report& report);
std::string method_section(const Report& report);
std::string set_section(const Report& report, const DataSet& set);

// The per-image CSV of a set: position, name, size, foreground and component
// counts, the cross-check, then per program the minimum, median, spread and
// failed runs, then the floor.
// Then, with the analysis, per program but the reference its ratio on the
// image with the interval.
std::string images_csv(const DataSet& set, const SetAnalysis* analysis);
