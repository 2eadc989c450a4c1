/*
 * Turns loaded sets into the figures the report shows, working on values in memory and reading no
 * file itself. For a set, the cross-check's words are first parsed into reasons per image and
 * program, then the times they rule out are blanked in a copy of the images, and every later
 * figure is taken from that copy. Verdicts come next, since the whole-set table takes its ratios
 * from them rather than drawing them again. Per-image ratios and the split of the artificial set
 * follow. Pairing two batches runs last, over sets and analyses that share one index.
 */
#include "tools/report/analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <sstream>

#include "tools/report/compare.h"

namespace {

// Stands for a figure that does not exist, so that a missing time or ratio cannot be mistaken for
// a measured 0.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Copies the picked images in the order of the list. The pointer must not be null and each index
// must lie within images, since neither is checked here.
std::vector<ImageResult> chosen(const std::vector<ImageResult>& images, const std::vector<size_t>* members) {
    std::vector<ImageResult> some;
    some.reserve(members->size());
    for (const size_t i : *members) some.push_back(images[i]);
    return some;
}

}  // namespace

// Looks through the whole set for a name on each call, because a set without names cannot tell its
// kinds apart. The rfind from position 0 tests for a prefix only: random_5 matches, old_random_5
// does not.
bool is_random_image(const ImageResult& image, const std::vector<ImageResult>& all) {
    const bool anyNamed = std::any_of(all.begin(), all.end(), [](const ImageResult& i) { return !i.name.empty(); });
    if (!anyNamed) return true;
    return base_name(image.name).rfind("random_", 0) == 0;
}

// Summaries and the floor are taken from the picked images alone, while block_ratio gets the full
// set with the index list. The indices count within the full set, so passing them along with the
// shortened copy would pick wrong images.
SubsetFigures subset_figures(const std::vector<ImageResult>& images, const std::vector<size_t>* members,
                             const std::vector<std::string>& programs, int reference) {
    SubsetFigures figures;
    if (members) figures.members = *members;
    else
        for (size_t i = 0; i < images.size(); ++i) figures.members.push_back(i);
    // Only a real subset is copied; with a null list the reference below binds to the caller's
    // images and the large run data stays where it is.
    const std::vector<ImageResult> copied = members ? chosen(images, members) : std::vector<ImageResult>{};
    const std::vector<ImageResult>& some = members ? copied : images;
    figures.columns.resize(programs.size());
    for (size_t k = 0; k < programs.size(); ++k) {
        ColumnFigures& column = figures.columns[k];
        column.summary = summarise_program(some, k);
        // The test must come before the cast: -1 turned into a size_t would be a huge column
        // number.
        if (reference < 0) column.ratio.value = column.ratio.low = column.ratio.high = kNaN;
        else column.ratio = block_ratio(images, &figures.members, k, size_t(reference), programs[k]);
    }
    figures.floor = summarise_floor(some);
    return figures;
}

// Groups the images through an ordered map, which yields the sizes with the fewest pixels first.
// The width in the key keeps shapes apart: 100 by 200 and 200 by 100 both have 20000 pixels but
// form two groups, the narrower first.
std::vector<SizeFigures> size_figures(const std::vector<ImageResult>& images, const std::vector<size_t>* members,
                                      size_t programs) {
    std::map<std::pair<int64_t, int32_t>, std::vector<size_t>> bySize;  // pixels, width
    // Both ways of choosing images go through this one step, so the rule on images without a size
    // holds for a list and for the whole set alike.
    const auto add = [&](size_t i) {
        if (images[i].pixels() > 0) bySize[{images[i].pixels(), images[i].width}].push_back(i);
    };
    if (members)
        for (const size_t i : *members) add(i);
    else
        for (size_t i = 0; i < images.size(); ++i) add(i);
    std::vector<SizeFigures> sizes;
    for (const auto& [key, group] : bySize) {
        SizeFigures size;
        size.width = images[group.front()].width;
        size.height = images[group.front()].height;
        size.pixels = key.first;
        size.members = group;
        // A NaN minimum is passed over, as a single one would turn the mean into NaN. Minima of 4,
        // NaN and 6 ms therefore give 5 ms, the mean of the two images that were timed.
        for (size_t k = 0; k < programs; ++k) {
            std::vector<double> times;
            for (const size_t i : group)
                if (!std::isnan(images[i].runs[k].minimum)) times.push_back(images[i].runs[k].minimum);
            size.means.push_back(mean_of(times));
        }
        // A floor of 0 means that none was measured, so it must not pull the mean down; a NaN
        // floor fails the same comparison.
        std::vector<double> floors;
        for (const size_t i : group)
            if (images[i].floor > 0) floors.push_back(images[i].floor);
        size.floorMean = mean_of(floors);
        sizes.push_back(size);
    }
    return sizes;
}

// Sorts a copy, because the median is read from sorted values and the caller's loads are in the
// order of the passes. Without loads the default figures go back, whose zero passes tell a reader
// that the zero loads are not measurements.
LoadFigures load_figures(const std::vector<double>& loads) {
    LoadFigures figures;
    if (loads.empty()) return figures;
    std::vector<double> sorted = loads;
    std::sort(sorted.begin(), sorted.end());
    figures.passes = sorted.size();
    figures.low = sorted.front();
    figures.median = quantile_of_sorted(sorted, 0.5);
    figures.high = sorted.back();
    return figures;
}

// A lone reason is given without its count, which images() still tells. As soon as two reasons
// apply, each carries its own number, in the fixed order of the tests below.
std::string LeftOut::why() const {
    std::vector<std::pair<int, const char*>> parts;
    if (wrongLabels) parts.push_back({wrongLabels, "wrong labels"});
    if (noLabels) parts.push_back({noLabels, "no label image"});
    if (changedInput) parts.push_back({changedInput, "changed its input"});
    if (parts.size() == 1) return parts.front().second;
    std::string text;
    for (const auto& [count, what] : parts) text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + what;
    return text;
}

// The result has an entry for each image and program, also where nothing is left out, so callers
// can index it without a check. Only images whose check says Disagree can get a mark.
std::vector<std::vector<LeftOut>> left_out_of(const std::vector<ImageResult>& images,
                                              const std::vector<std::string>& programs) {
    std::vector<std::vector<LeftOut>> leftOut(images.size(), std::vector<LeftOut>(programs.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        if (images[i].check != Check::Disagree) continue;
        // Each word is NAME=WHAT; a name may hold '=' itself, so the last one splits.
        std::istringstream words(images[i].checkDetail);
        for (std::string word; words >> word;) {
            // A=B=failed splits into the name A=B and the word failed. A word without any '='
            // names no program and is skipped.
            const size_t equals = word.rfind('=');
            if (equals == std::string::npos) continue;
            const std::string name = word.substr(0, equals), what = word.substr(equals + 1);
            // A name that matches no column leaves no mark. The loop does not stop at a match, so
            // columns of the same name are all marked.
            for (size_t k = 0; k < programs.size(); ++k) {
                if (programs[k] != name) continue;
                // The marks are set to 1 rather than added up, so a reason repeated for one image
                // counts once. Whatever is neither failed nor changed, such as a count of labels,
                // is taken as wrong labels.
                LeftOut& out = leftOut[i][k];
                if (what == "failed") out.noLabels = 1;
                else if (what == "changed") out.changedInput = 1;
                else out.wrongLabels = 1;
            }
        }
    }
    return leftOut;
}

namespace {

// Takes away the times of each program on the images it is left out on (its
// failed runs still counted), and returns per program what left it out.
std::vector<LeftOut> takeOutLeftOutTimes(std::vector<ImageResult>& images,
                                         const std::vector<std::vector<LeftOut>>& leftOut, size_t programs) {
    std::vector<LeftOut> perProgram(programs);
    // Changes the images in place, so it must run before any figure is taken from them. The second
    // bound of the inner loop covers an image that has fewer runs than there are programs.
    for (size_t i = 0; i < images.size(); ++i)
        for (size_t k = 0; k < programs && k < images[i].runs.size(); ++k) {
            if (!leftOut[i][k].images()) continue;
            perProgram[k].wrongLabels += leftOut[i][k].wrongLabels;
            perProgram[k].noLabels += leftOut[i][k].noLabels;
            perProgram[k].changedInput += leftOut[i][k].changedInput;
            ProgramRuns& runs = images[i].runs[k];
            // The times and all figures derived from them must go together, or a summary could
            // still pick up a minimum whose times are gone. The list by pass keeps its length and
            // is filled with NaN, so that its positions still stand for the same passes.
            runs.times.clear();
            runs.minimum = runs.median = runs.iqr = runs.cv = kNaN;
            runs.byPass.assign(runs.byPass.size(), kNaN);
        }
    return perProgram;
}

// The whole set's figures per program; its ratios are the verdicts' own,
// not drawn again.
SubsetFigures wholeSetFigures(const DataSet& set, const SetAnalysis& analysis, const std::vector<LeftOut>& perProgram) {
    const std::vector<ImageResult>& images = analysis.images;
    // Starts from the figures already in the analysis to keep the floor that analyse_set put
    // there. The member list must still be empty at this point, as the indices are appended to it.
    SubsetFigures all = analysis.all;
    all.columns.resize(set.programs.size());
    for (size_t i = 0; i < images.size(); ++i) all.members.push_back(i);
    for (size_t k = 0; k < set.programs.size(); ++k) {
        ColumnFigures& column = all.columns[k];
        column.summary = summarise_program(images, k);
        column.leftOut = perProgram[k];
        // There are three cases: no reference gives NaN, the reference is measured against itself
        // over all images, and any other program takes the estimate of the verdict that carries
        // its column number. The verdicts must therefore be made before this runs.
        if (set.reference < 0) column.ratio.value = column.ratio.low = column.ratio.high = kNaN;
        else if (int(k) == set.reference) column.ratio = block_ratio(images, nullptr, k, k, set.programs[k]);
        else
            for (const ProgramVerdict& v : analysis.verdicts.programs)
                if (v.program == k) column.ratio = v.estimate;
    }
    return all;
}

// Per image and program, its ratio against the reference on that image alone.
std::vector<std::vector<Estimate>> imageRatiosOf(const DataSet& set, const std::vector<ImageResult>& images) {
    std::vector<std::vector<Estimate>> ratios(images.size(), std::vector<Estimate>(set.programs.size()));
    for (size_t i = 0; i < images.size(); ++i)
        for (size_t k = 0; k < set.programs.size(); ++k) {
            Estimate& ratio = ratios[i][k];
            // The reference gets NaN here, unlike in the summary tables, where it has a ratio
            // against itself.
            if (set.reference < 0 || int(k) == set.reference) {
                ratio.value = ratio.low = ratio.high = ratio.totals = kNaN;
                continue;
            }
            // A list of one index makes block_ratio work on this image only. The text passed with
            // it joins program and image position, as in X|image 3, so it differs from one image
            // to the next. The resamples depend on the size of the set, not on this image.
            const std::vector<size_t> one = {i};
            ratio = block_ratio(images, &one, k, size_t(set.reference),
                                set.programs[k] + "|image " + std::to_string(images[i].position), false, kVerdictSeed,
                                image_resamples(images.size()));
        }
    return ratios;
}

// The artificial set's plain random images by size, and its other images
// apart when it has both.
void setRandomImageFigures(const DataSet& set, const std::vector<std::vector<LeftOut>>& leftOut,
                           SetAnalysis& analysis) {
    const std::vector<ImageResult>& images = analysis.images;
    std::vector<size_t> others;
    // Each index goes into exactly one of the two lists, and both stay in the order of the set.
    for (size_t i = 0; i < images.size(); ++i)
        (is_random_image(images[i], images) ? analysis.random : others).push_back(i);
    // Without random images nothing is set, and without others withOthers stays false: a second
    // table would only repeat the whole set.
    if (analysis.random.empty()) return;
    analysis.randomBySize = size_figures(images, &analysis.random, set.programs.size());
    if (others.empty()) return;
    analysis.withOthers = true;
    analysis.others = subset_figures(images, &others, set.programs, set.reference);
    // subset_figures leaves the left-out counts at zero, so they are added here, over the other
    // images only. The totals of the whole set would be too high for this table.
    for (const size_t i : others)
        for (size_t k = 0; k < set.programs.size(); ++k) {
            analysis.others.columns[k].leftOut.wrongLabels += leftOut[i][k].wrongLabels;
            analysis.others.columns[k].leftOut.noLabels += leftOut[i][k].noLabels;
            analysis.others.columns[k].leftOut.changedInput += leftOut[i][k].changedInput;
        }
}

}  // namespace

// The order of the steps matters: the times are taken out before anything is computed, the floor
// is set before the whole-set table that copies it, and the verdicts are made before the ratios
// are read from them.
SetAnalysis analyse_set(const DataSet& set) {
    SetAnalysis analysis;
    // What labelled wrong is not timed: its times on that image go.
    analysis.images = set.images;
    const std::vector<std::vector<LeftOut>> leftOut = left_out_of(set.images, set.programs);
    const std::vector<LeftOut> perProgram = takeOutLeftOutTimes(analysis.images, leftOut, set.programs.size());
    // Counted after the times were taken out, so it covers both images where the reference never
    // gave a time and images where its times were removed. Each empty list adds 1.
    if (set.reference >= 0)
        for (const ImageResult& image : analysis.images)
            analysis.referenceUntimed += image.runs[size_t(set.reference)].times.empty();
    // This refers to the blanked copy, not to set.images; figures taken from the loaded set would
    // bring the removed times back.
    const std::vector<ImageResult>& images = analysis.images;
    analysis.passLoads = load_figures(set.passLoads);
    analysis.all.floor = summarise_floor(images);
    analysis.medianSpread = median_spread(images);
    // A spread of exactly kNoisySpread is not noisy yet, and neither is a set whose spread is NaN.
    analysis.noisy = !std::isnan(analysis.medianSpread) && analysis.medianSpread > kNoisySpread;
    // An absent set leaves here with its loads, floor and spread filled in but without verdicts or
    // ratios, and with present still false.
    if (!set.present) return analysis;
    analysis.present = true;
    analysis.verdicts = set_verdicts(images, set.programs, set.reference);
    analysis.outlying = outlying_blocks(images, set.programs.size());
    analysis.all = wholeSetFigures(set, analysis, perProgram);
    analysis.imageRatios = imageRatiosOf(set, images);
    if (set.key == "artificial") setRandomImageFigures(set, leftOut, analysis);
    return analysis;
}

// A set of 30 images still gets the full kVerdictResamples for each image, one of 31 gets 200.
// This keeps the work for large sets down, as each image and program has an interval of its own.
int image_resamples(size_t images) { return images <= kImageTableMost ? kVerdictResamples : 200; }

// Keeps one entry even for an absent set, because two_batches reads sets and analyses by the same
// index.
std::vector<SetAnalysis> analyse(const std::vector<DataSet>& sets) {
    std::vector<SetAnalysis> analyses;
    for (const DataSet& set : sets) analyses.push_back(analyse_set(set));
    return analyses;
}

namespace {

// Two sets match only if both are present, have a reference and agree on programs, image names and
// list checksum. An image without a name rules the pair out, since nothing would show that both
// batches ran on the same one.
bool sameBatchOfOneList(const DataSet& a, const DataSet& b) {
    if (!a.present || !b.present || a.reference < 0 || a.reference != b.reference || a.programs != b.programs)
        return false;
    if (a.images.empty() || a.images.size() != b.images.size()) return false;
    for (size_t i = 0; i < a.images.size(); ++i)
        if (a.images[i].name.empty() || a.images[i].name != b.images[i].name) return false;
    return a.listCksum.known == b.listCksum.known && a.listCksum.crc == b.listCksum.crc &&
           a.listCksum.bytes == b.listCksum.bytes;
}

// Marks the figure as present whatever it holds; NaN values are passed on as they are.
ComparedFigure figureOf(const Estimate& estimate) {
    ComparedFigure figure;
    figure.present = true;
    figure.ratio = estimate.value;
    figure.low = estimate.low;
    figure.high = estimate.high;
    return figure;
}

}  // namespace

// The switch has no default, so a compiler can warn when a verdict is added without its words. The
// empty string is reached only by a value outside the enumeration.
const char* two_batch_word(TwoBatchVerdict verdict) {
    switch (verdict) {
    case TwoBatchVerdict::Faster: return "faster in both batches";
    case TwoBatchVerdict::Slower: return "slower in both batches";
    case TwoBatchVerdict::NoDifference: return "no difference shown in either batch";
    case TwoBatchVerdict::NotInBoth: return "not shown in both batches";
    case TwoBatchVerdict::NoData: return "no interval in one batch";
    }
    return "";
}

// Pairs greedily from the front. Of three matching sets the first two form a pair and the third
// stays alone, because paired marks both members and the inner loop ends at the first match.
std::vector<TwoBatches> two_batches(const std::vector<DataSet>& sets, const std::vector<SetAnalysis>& analyses) {
    std::vector<TwoBatches> pairs;
    std::vector<bool> paired(sets.size(), false);
    for (size_t a = 0; a < sets.size() && a < analyses.size(); ++a) {
        if (paired[a]) continue;
        for (size_t b = a + 1; b < sets.size() && b < analyses.size(); ++b) {
            if (paired[b] || !sameBatchOfOneList(sets[a], sets[b])) continue;
            paired[a] = paired[b] = true;
            TwoBatches pair;
            pair.first = a;
            pair.second = b;
            const std::vector<ProgramVerdict>& first = analyses[a].verdicts.programs;
            const std::vector<ProgramVerdict>& second = analyses[b].verdicts.programs;
            // The two verdict lists are walked side by side by position, and the name comes from
            // the first set. This relies on both lists having the same order, for which the match
            // on programs and reference is needed.
            for (size_t v = 0; v < first.size() && v < second.size(); ++v) {
                TwoBatchProgram program;
                program.program = sets[a].programs[first[v].program];
                program.first = first[v].estimate;
                program.second = second[v].estimate;
                program.firstVerdict = first[v].setVerdict;
                program.secondVerdict = second[v].setVerdict;
                // The first batch goes in first, so the change reads as second over first.
                const ComparedChange change = change_between(figureOf(program.first), figureOf(program.second));
                program.change = change.ratio;
                program.changeLow = change.low;
                program.changeHigh = change.high;
                program.changeShown = change.change == Change::Faster || change.change == Change::Slower;
                const Verdict x = program.firstVerdict, y = program.secondVerdict;
                // NoData has to be tested first, or two batches without data would count as equal
                // and read as NoDifference. Equal verdicts other than Faster and Slower do read
                // so, while Faster beside NoDifference gives NotInBoth.
                if (x == Verdict::NoData || y == Verdict::NoData) program.verdict = TwoBatchVerdict::NoData;
                else if (x == y && x == Verdict::Faster) program.verdict = TwoBatchVerdict::Faster;
                else if (x == y && x == Verdict::Slower) program.verdict = TwoBatchVerdict::Slower;
                else if (x == y) program.verdict = TwoBatchVerdict::NoDifference;
                else program.verdict = TwoBatchVerdict::NotInBoth;
                pair.programs.push_back(program);
            }
            pairs.push_back(std::move(pair));
            break;
        }
    }
    return pairs;
}
