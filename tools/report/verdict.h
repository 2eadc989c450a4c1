#pragma once

// What a run says about each program against the reference: speed ratios
// with intervals meant to hold across reruns, per data set and per class of
// image, put into words; and a check of drift between the first and the last
// passes.
//
// Two intervals, for two questions. "This run, rerun": a run's passes are
// not independent repeats: the machine's load moves over minutes, so
// neighbouring passes share their luck, and a whole rerun can land in other
// luck. The passes are therefore cut into consecutive blocks, and each
// image has its minimum per block and program; an image's figure is the
// mean of its block minima, and the point estimate is the reference's total
// of those figures over the program's. A bootstrap draws the blocks with
// replacement (the same draw for every image, since a block's luck is the
// machine's), keeping the images; its spread is that of this run's mean
// over blocks, and it is widened by rerun_scale(), a factor measured from
// reruns (perf/rerun/rerun.sh), so that a rerun's figure falls inside. That
// interval alone gives the verdict. "Images like these": in a set of
// kImagesResampled images or more a second bootstrap draws the images,
// keeping every block; its spread says how the figure might differ on other
// images like these (a rerun times the same ones), and is shown beside the
// first, never added to it. A set of fewer images has no second interval.
// Neither sees a shift between runs that slows one program more than
// another: one batch cannot tell it from the programs' own speeds, and only
// a second batch (report --compare, or two batches given to one report)
// shows it.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tools/report/results.h"

constexpr int kMaxBlocks = 10;
// From this many images up a second bootstrap draws the images, for the
// interval of images like these.
constexpr size_t kImagesResampled = 8;
constexpr uint64_t kVerdictSeed = 20261224;
constexpr int kVerdictResamples = 2000;

// The number of blocks of `passes` passes (at most kMaxBlocks, one pass at
// least in each): blocks are consecutive and differ in length by one pass at
// most.
int block_count(int passes);
// How much wider than the block bootstrap's 95% distances an interval is
// drawn so that it holds a rerun's ratio: kRerunWidening for ten blocks,
// measured from reruns of one list (perf/rerun/rerun.sh, docs/report.md).
// Fewer blocks make the bootstrap's spread itself less certain, so the
// factor grows as the small-sample corrections do: Student's t over the
// normal quantile, and sqrt(B / (B - 1)) for the bootstrap's biased
// variance, each taken relative to their value for ten blocks.
constexpr double kRerunWidening = 2.0;
double rerun_scale(int blocks);

// A block whose minimum on an image lies beyond kOutlyingBlock times the
// median of that image's other blocks (or below it by as much) is left out
// of that image's ratios. One block in which the machine slowed one program
// on one image would otherwise move that image's mean over the blocks and,
// drawn or not by each resample, widen the interval of every comparison
// with that program at once; the median of the other blocks is what such a
// block cannot move. Four blocks with figures at least, so that the other
// blocks' median is not the mean of two.
constexpr double kOutlyingBlock = 1.5;
bool outlying_block(const std::vector<double>& figures, size_t block);

struct OutlyingBlock {
    size_t image = 0, program = 0;
    int block = 0, blocks = 0;  // 0-based, of
    double factor = 0;          // its minimum over the median of the other blocks'
};
// Every outlying block of every image and program, by image then program.
std::vector<OutlyingBlock> outlying_blocks(const std::vector<ImageResult>& images, size_t programs);

constexpr double kNoFigure = std::numeric_limits<double>::quiet_NaN();

// A ratio against the reference: above 1 the program is faster.
struct Estimate {
    double value = 0;          // NaN when no image was timed by both
    double low = 0, high = 0;  // "this run, rerun": the interval meant to hold a rerun; NaN with one block
    // "Images like these": the images' spread about `value`; NaN below kImagesResampled images.
    double imagesLow = kNoFigure, imagesHigh = kNoFigure;
    // The block bootstrap's 2.5% and 97.5% points as log distances below and
    // above `value`, before the widening; NaN when there is none.
    double rerunBelow = kNoFigure, rerunAbove = kNoFigure;
    int images = 0;  // images timed by both
    bool imagesResampled = false;
    bool geometric = false;  // `value` is the geometric mean of the per-image ratios, not a ratio of totals
    double totals = 0;       // the ratio of the totals, beside a geometric mean; NaN when there is none
    int imagesFaster = 0, imagesSlower = 0;  // images whose own ratio lies above 1, below 1
};

enum class Verdict { Faster, Slower, NoDifference, DependsOnImage, NoData };

// Faster when the whole rerun interval lies above 1, slower when below, no
// difference shown when it holds 1; NoData without a value or that
// interval. The images' interval plays no part.
Verdict verdict_of(const Estimate& estimate);

// A class of images within a set: random images by density and by size,
// granular images by grain, document pages, photographs, and the rest, by
// the folder they lie in when they lie in more than one.
struct ImageClass {
    std::string kind;             // "documents", "photographs", "random images of density", "random images
                                  // of size", "granular images of grain", "images in", "other images"
    std::string value;            // "0.1", "256 × 256", "4", "scans/"; empty for a kind of one class
    std::vector<size_t> members;  // indices into the set's images
    std::string name() const { return value.empty() ? kind : kind + " " + value; }
};

// The classes of a set's images, in a fixed order: documents, photographs,
// random by density, random by size, granular by grain, other images. An
// image may belong to two classes (a random image's density and size); the
// random images of one size are split by density alone, those of one
// density by size alone.
std::vector<ImageClass> image_classes(const std::vector<ImageResult>& images);

// The ratio of `program` against `reference` over the given images (all
// when `members` is null), from per-block minima, or from per-block medians
// when `byMedians` (then the point estimate is the total of per-image
// medians). Seeded from `seed` and the program's name, so the same results
// give the same interval. `resamples` 0 takes kVerdictResamples, fewer for
// huge sets (bootstrap_resamples).
Estimate block_ratio(const std::vector<ImageResult>& images, const std::vector<size_t>* members, size_t program,
                     size_t reference, const std::string& programName, bool byMedians = false,
                     uint64_t seed = kVerdictSeed, int resamples = 0);

// The ratio of a class of images: the geometric mean of the per-image
// ratios (each image's figures as block_ratio takes them), so that an image
// of long times weighs no more than one of short times, with its interval
// from the same bootstraps and the ratio of the totals beside it.
Estimate class_ratio(const std::vector<ImageResult>& images, const std::vector<size_t>& members, size_t program,
                     size_t reference, const std::string& programName);

// The verdict of a class: as verdict_of, but "faster" or "slower" only when
// at most half of its images point the other way; else it depends on the image.
Verdict class_verdict_of(const Estimate& estimate);

struct ClassVerdict {
    std::string kind, value, name;
    size_t images = 0;
    Estimate estimate;
    Verdict verdict = Verdict::NoData;
};

struct ProgramVerdict {
    size_t program = 0;
    Estimate estimate;                     // over the whole set, from minima
    Estimate byMedians;                    // the same from medians
    Verdict setVerdict = Verdict::NoData;  // of `estimate` alone
    Verdict verdict = Verdict::NoData;     // DependsOnImage where classes point different ways
    Verdict mediansVerdict = Verdict::NoData;
    std::vector<ClassVerdict> classes;  // empty when the set has one class
};

// Whether the level of the machine moved between the first and the last
// passes: each pass's level is the median over images and programs of its
// time over that image's and program's median; drift is shown when the
// levels of the first and of the last fifth of the passes (kDriftEnd passes
// at least) do not overlap.
constexpr int kDriftEnd = 4;
struct DriftCheck {
    bool checked = false;  // enough passes: two ends and two passes between them at least
    bool drift = false;
    int endPasses = 0;                                              // passes at each end
    double firstLow = 0, firstHigh = 0, lastLow = 0, lastHigh = 0;  // range of the levels at each end
    double firstMedian = 0, lastMedian = 0;
    int passes = 0;
};
DriftCheck drift_check(const std::vector<ImageResult>& images);

struct SetVerdicts {
    int reference = -1;
    std::vector<ProgramVerdict> programs;  // every program but the reference, in column order
    // The fastest: the program whose interval against every other program
    // that has a time lies above 1 (`fastestShown`); when none is shown, the
    // one of the highest point estimate with those no difference is shown
    // from in `fastestTied`. -1 when no program has a time.
    int fastest = -1;
    bool fastestShown = false;
    std::vector<int> fastestTied;
    bool fastestByFigure = false;  // against some program there was no interval to tell
    size_t images = 0;
    bool fewImages = false;  // below kImagesResampled
    DriftCheck drift;
};

SetVerdicts set_verdicts(const std::vector<ImageResult>& images, const std::vector<std::string>& programs,
                         int reference);
// Sets the fastest of `verdicts` (set_verdicts does), from its ratios
// against the reference and the candidate's against every other program.
void fastest_of(const std::vector<ImageResult>& images, const std::vector<std::string>& programs,
                SetVerdicts& verdicts);

// "1.78× faster (1.62–2.06)", "0.71× — slower (0.65–0.81)", "no difference
// shown (0.94–1.16)", each followed in sets of kImagesResampled images or
// more by "; images like these 1.40–2.30", "depends on the image: faster on A, slower on B and C
// (all images: 1.04×, 0.97–1.12)",
// "1.02×, no interval (one block of passes)", "no time".
std::string verdict_text(const ProgramVerdict& verdict);
// The classes of one verdict in words, those of a kind together: "random
// images of density 0.1/0.9 and granular images of grain 4".
std::string class_list(const std::vector<ClassVerdict>& classes, Verdict which);
std::string estimate_text(const Estimate& estimate);
// "; images like these 0.83–1.45", the images' interval; empty without one.
std::string images_like_these_text(const Estimate& estimate);
// A bound with `digits` decimals, or more where a bound of a shown
// difference (`shown`) would print as 1: 1.0034 is "1.003", never "1.00".
std::string bound_text(double bound, bool shown, int digits = 2);
// The decimals, two at least, at which `lower` prints below `upper`: the
// gap between two ranges that do not overlap shows.
int digits_apart(double lower, double upper);
// "0.91–0.997": both bounds, a difference shown where the interval leaves out 1.
std::string interval_text(double low, double high, int digits = 2);
// `figure` and its interval with `digits` decimals, "1.002 (0.981–1.024)";
// `figure` alone when a bound is NaN.
std::string with_interval(const std::string& figure, double low, double high, int digits = 2);
// A ratio and its interval, "1.02× (0.99–1.05)"; "1.02×" without one.
std::string ratio_with_interval(double value, double low, double high);
// A class's verdict in words, the ratio of its totals beside:
// "1.10× faster (1.05–1.15); of totals 1.12×", "depends on the image: 1.03×
// (1.01–1.05), but 2 of 3 images slower; of totals 0.98×".
std::string class_text(const ClassVerdict& verdict);
// "faster", "slower", "no difference", "depends on the image", "no data".
const char* verdict_word(Verdict verdict);
