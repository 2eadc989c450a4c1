#pragma once

// The report's figures, each computed once. Loading reads the files into
// DataSets; analyse() turns them into every summary, ratio, verdict, class,
// drift check and load figure the report shows; the Markdown, JSON, CSV and
// chart writers read only its result and compute nothing of their own, so a
// headline, a table row and a sentence about one program cannot disagree.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/report/results.h"
#include "tools/report/stats.h"
#include "tools/report/verdict.h"

// A set is called noisy above this median per-image coefficient of
// variation of the passes' times.
constexpr double kNoisySpread = 0.10;

// The images on which a program's times are left out of every figure, and
// why: the cross-check named it the odd one out (wrong labels), it gave no
// label image there (refused or failed), or it changed its input.
struct LeftOut {
    int wrongLabels = 0, noLabels = 0, changedInput = 0;
    int images() const { return wrongLabels + noLabels + changedInput; }
    // "wrong labels", "1 wrong labels, 2 no label image"; empty for none.
    std::string why() const;
};

// One program's row of a summary table.
struct ColumnFigures {
    ProgramSummary summary;  // of the images it was not left out on
    LeftOut leftOut;
    // Against the reference on the images both timed (the verdicts' figure
    // over the same images); 1 for the reference itself; NaN throughout
    // when the set has no reference.
    Estimate ratio;
};

// The programs over some of a set's images: one summary table.
struct SubsetFigures {
    std::vector<size_t> members;         // indices into the set's images
    std::vector<ColumnFigures> columns;  // one per program, in column order
    ProgramSummary floor;
};

// The images of one size: the mean of each program's per-image minima.
struct SizeFigures {
    int32_t width = 0, height = 0;
    int64_t pixels = 0;
    std::vector<size_t> members;
    std::vector<double> means;  // per program; NaN when none of the images was timed
    double floorMean = 0;       // NaN when no floor was measured
};

// The 1-minute load after each pass, as the driver recorded it.
struct LoadFigures {
    size_t passes = 0;  // 0: none recorded
    double low = 0, median = 0, high = 0;
};

struct SetAnalysis {
    bool present = false;
    // The set's images as every figure takes them: as loaded, with the
    // times of a program on an image it is left out on taken away (its
    // failed runs still counted).
    std::vector<ImageResult> images;
    int referenceUntimed = 0;  // images on which the reference has no time: every ratio leaves them out
    SubsetFigures all;         // every image of the set
    SetVerdicts verdicts;
    double medianSpread = 0;  // median_spread of the images; NaN when none had two good runs
    bool noisy = false;       // above kNoisySpread
    LoadFigures passLoads;
    // The artificial set's plain random images, their figures by size, and
    // the table of its other images (granular ones) when it has both.
    std::vector<size_t> random;
    std::vector<SizeFigures> randomBySize;
    bool withOthers = false;
    SubsetFigures others;
    // Per image and program, its ratio against the reference on that image
    // alone, with its interval (NaN for the reference and without one).
    std::vector<std::vector<Estimate>> imageRatios;
    // Blocks whose minimum lies far off the image's other blocks: left out
    // of that image's ratios, and warned of.
    std::vector<OutlyingBlock> outlying;
};

// Up to this many images report.md has a table per image; the CSV has it
// for every set.
constexpr size_t kImageTableMost = 30;
// The resamples of one image's interval: those of a verdict up to
// kImageTableMost images, fewer past that, where only the CSV shows them.
int image_resamples(size_t images);

// The figures of `members` of `images` (all when null) for `programs`
// against the column `reference` (-1: none, no ratios).
SubsetFigures subset_figures(const std::vector<ImageResult>& images, const std::vector<size_t>* members,
                             const std::vector<std::string>& programs, int reference);

// The figures of `members` of `images` (all when null) by image size,
// smallest first; images of no size (the driver could not read them) are
// left out.
std::vector<SizeFigures> size_figures(const std::vector<ImageResult>& images, const std::vector<size_t>* members,
                                      size_t programs);

LoadFigures load_figures(const std::vector<double>& loads);

// Whether an image of the artificial set is a plain random one (name
// random_*); when no image has a known name, every image counts as one.
bool is_random_image(const ImageResult& image, const std::vector<ImageResult>& all);

// Why each program is left out on each image, from the cross-check's
// verdict ("disagree Name=count Name=failed ..."): per image, per program.
std::vector<std::vector<LeftOut>> left_out_of(const std::vector<ImageResult>& images,
                                              const std::vector<std::string>& programs);

// Two batches of one list in one report (report --results A --results B):
// the check for a difference that matters. One batch's interval holds a
// rerun's figure when the run's noise strikes every program alike; a shift
// that slows one program more than another between runs it cannot see. Two
// batches run apart show it: a difference holds when both batches show it,
// and the change between them, second over first with the interval that
// report --compare gives it, says how far the figure moved.
enum class TwoBatchVerdict {
    Faster,        // shown faster in both batches
    Slower,        // shown slower in both
    NoDifference,  // shown in neither
    NotInBoth,     // shown in one only, or faster in one and slower in the other
    NoData,        // a batch without a figure or an interval
};
struct TwoBatchProgram {
    std::string program;
    Estimate first, second;  // against the reference, as each batch's verdict has it
    Verdict firstVerdict = Verdict::NoData, secondVerdict = Verdict::NoData;
    double change = kNoFigure, changeLow = kNoFigure, changeHigh = kNoFigure;  // second / first
    bool changeShown = false;  // its interval leaves out 1: the figure moved between the batches
    TwoBatchVerdict verdict = TwoBatchVerdict::NoData;
};
struct TwoBatches {
    size_t first = 0, second = 0;           // indices of the two sets
    std::vector<TwoBatchProgram> programs;  // every program of the first but the reference, in its column order
};
// Pairs each present set with the next one over the same images (the same
// names in the same order, lists of one cksum) and the same programs and
// reference; a set is in one pair at most.
std::vector<TwoBatches> two_batches(const std::vector<DataSet>& sets, const std::vector<SetAnalysis>& analyses);
const char* two_batch_word(TwoBatchVerdict verdict);

SetAnalysis analyse_set(const DataSet& set);
// One analysis per set, in their order; a set absent is analysed as empty.
std::vector<SetAnalysis> analyse(const std::vector<DataSet>& sets);
