#include "tools/report/verdict.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>

#include "common/parse.h"
#include "common/text.h"
#include "tools/report/stats.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One image's times in pass order; a set built without the pass order
// (its good runs only) counts them as passes in the order given.
const std::vector<double>& passTimes(const ProgramRuns& runs) { return runs.byPass.empty() ? runs.times : runs.byPass; }

// Per block of `blocks` consecutive blocks of the passes: the minimum or
// the median of the block's good runs (NaN when it has none).
std::vector<double> blockFigures(const std::vector<double>& passes, int blocks, bool byMedians) {
    std::vector<std::vector<double>> good(static_cast<size_t>(blocks));
    const int64_t count = int64_t(passes.size());
    for (int64_t pass = 0; pass < count; ++pass)
        if (!std::isnan(passes[size_t(pass)])) good[size_t(pass * blocks / count)].push_back(passes[size_t(pass)]);
    std::vector<double> figures;
    for (std::vector<double>& times : good) {
        if (times.empty()) figures.push_back(kNaN);
        else if (byMedians) figures.push_back(median_of(times));
        else figures.push_back(*std::min_element(times.begin(), times.end()));
    }
    return figures;
}

// An image's figure over the drawn blocks: the mean of their figures, with
// the draw's repetitions; NaN when none of them has a good run.
double overBlocks(const std::vector<double>& figures, const std::vector<int>& drawn) {
    double sum = 0;
    int counted = 0;
    for (const int block : drawn) {
        const double figure = figures[size_t(block)];
        if (std::isnan(figure)) continue;
        sum += figure;
        ++counted;
    }
    return counted ? sum / counted : kNaN;
}

// "0.3" from random_256_0.3.pbm; empty when the name has no such field.
std::string fieldAfterLast(const std::string& name, char separator) {
    std::string stem = name;
    const size_t dot = stem.rfind(".pbm");
    if (dot != std::string::npos) stem = stem.substr(0, dot);
    const size_t at = stem.rfind(separator);
    return at == std::string::npos ? "" : stem.substr(at + 1);
}

std::string densityName(const ImageResult& image) {
    // The density the name was made with, else the one measured.
    double density = image.density();
    parse_number(fieldAfterLast(base_name(image.name), '_'), density);
    return fixed_text(density, 1);
}

std::string grainName(const std::string& base) {
    // granular_512_g16_0.1.pbm: the field that starts with g and a digit.
    size_t at = 0;
    while ((at = base.find("_g", at)) != std::string::npos) {
        at += 2;
        size_t end = at;
        while (end < base.size() && base[end] >= '0' && base[end] <= '9') ++end;
        if (end > at && (end == base.size() || base[end] == '_')) return base.substr(at, end - at);
    }
    return "";
}

// `value` as a reader of its text with `decimals` decimals sees it: 0.9996
// with two is 1. NaN for NaN.
double asWritten(double value, int decimals) {
    double read = kNaN;
    parse_decimal(fixed_text(value, decimals), read, NonFinite::accepted);
    return read;
}

std::string rangeText(const Estimate& e) { return interval_text(e.low, e.high); }

}  // namespace

std::string bound_text(double bound, bool shown, int digits) {
    // A bound of a shown difference lies off 1: more digits until it says so.
    int decimals = digits;
    while (shown && bound != 1 && decimals < 6 && asWritten(bound, decimals) == 1) ++decimals;
    return fixed_text(bound, decimals);
}

int digits_apart(double lower, double upper) {
    for (int digits = 2; digits < 6; ++digits)
        if (asWritten(lower, digits) < asWritten(upper, digits)) return digits;
    return 6;
}

std::string interval_text(double low, double high, int digits) {
    const bool shown = low > 1 || high < 1;
    return bound_text(low, shown, digits) + "–" + bound_text(high, shown, digits);
}

std::string with_interval(const std::string& figure, double low, double high, int digits) {
    if (std::isnan(low) || std::isnan(high)) return figure;
    return figure + " (" + interval_text(low, high, digits) + ")";
}

std::string ratio_with_interval(double value, double low, double high) {
    return with_interval(factor_text(value), low, high);
}

double rerun_scale(int blocks) {
    // Student's t at 97.5% for 1 to 9 degrees of freedom.
    static const double kT[] = {12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262};
    if (blocks < 2) return 0;  // one block: no spread to stretch
    const auto corrections = [](int b) {
        return kT[std::min(b, kMaxBlocks) - 2] / 1.960 * std::sqrt(double(b) / double(b - 1));
    };
    return kRerunWidening * corrections(blocks) / corrections(kMaxBlocks);
}

int block_count(int passes) { return std::max(0, std::min(kMaxBlocks, passes)); }

Verdict verdict_of(const Estimate& e) {
    if (std::isnan(e.value) || std::isnan(e.low) || std::isnan(e.high)) return Verdict::NoData;
    if (e.low > 1) return Verdict::Faster;
    if (e.high < 1) return Verdict::Slower;
    return Verdict::NoDifference;
}

std::vector<ImageClass> image_classes(const std::vector<ImageResult>& images) {
    std::vector<size_t> documents, photographs, other;
    std::map<std::string, std::vector<size_t>> byDensity, byGrain;
    std::map<std::pair<int64_t, int32_t>, std::vector<size_t>> bySize;
    for (size_t i = 0; i < images.size(); ++i) {
        const ImageResult& image = images[i];
        const std::string base = base_name(image.name);
        if (image.name.find("document/") != std::string::npos) documents.push_back(i);
        else if (image.name.find("natural/") != std::string::npos) photographs.push_back(i);
        else if (base.rfind("random_", 0) == 0) {
            byDensity[densityName(image)].push_back(i);
            bySize[{image.pixels(), image.width}].push_back(i);
        } else if (base.rfind("granular_", 0) == 0 && !grainName(base).empty()) {
            byGrain[grainName(base)].push_back(i);
        } else {
            other.push_back(i);
        }
    }
    std::vector<ImageClass> classes;
    if (!documents.empty()) classes.push_back({"documents", "", documents});
    if (!photographs.empty()) classes.push_back({"photographs", "", photographs});
    // A kind with one class alone says nothing the other kind of the same
    // images does not: random images of one size are split by density only,
    // and of one density by size only.
    const bool byDensityToo = byDensity.size() > 1 || bySize.size() <= 1;
    const bool bySizeToo = bySize.size() > 1;
    if (byDensityToo)
        for (const auto& [density, members] : byDensity)
            classes.push_back({"random images of density", density, members});
    for (const auto& [size, members] : bySize) {
        if (!bySizeToo) break;
        const ImageResult& first = images[members.front()];
        classes.push_back({"random images of size", std::to_string(first.width) + " × " + std::to_string(first.height),
                           members});
    }
    // By the grain's number; one too long for an int64_t, which mkimages
    // never names, sorts last.
    std::vector<std::pair<int64_t, std::string>> grains;
    for (const auto& [grain, members] : byGrain) {
        int64_t number = std::numeric_limits<int64_t>::max();
        parse_number(grain, number);
        grains.emplace_back(number, grain);
    }
    std::sort(grains.begin(), grains.end());
    for (const auto& [number, grain] : grains) classes.push_back({"granular images of grain", grain, byGrain[grain]});
    // Images of one's own, outside the built-in sets, by the folder they lie
    // in (images/mine/scans/a.pbm: "scans"), when they lie in more than one.
    std::map<std::string, std::vector<size_t>> byFolder;
    for (const size_t i : other)
        byFolder[std::filesystem::path(images[i].name).parent_path().filename().string()].push_back(i);
    if (byFolder.size() > 1)
        for (const auto& [folder, members] : byFolder)
            classes.push_back(folder.empty() ? ImageClass{"other images", "", members}
                                             : ImageClass{"images in", folder + "/", members});
    else if (!other.empty()) classes.push_back({"other images", "", other});
    return classes;
}

bool outlying_block(const std::vector<double>& figures, size_t block) {
    if (block >= figures.size() || std::isnan(figures[block])) return false;
    std::vector<double> others;
    for (size_t b = 0; b < figures.size(); ++b)
        if (b != block && !std::isnan(figures[b])) others.push_back(figures[b]);
    if (others.size() < 3) return false;  // the median of two is their mean, which one of them moves
    const double median = median_of(others);
    return median > 0 && (figures[block] > kOutlyingBlock * median || figures[block] * kOutlyingBlock < median);
}

std::vector<OutlyingBlock> outlying_blocks(const std::vector<ImageResult>& images, size_t programs) {
    std::vector<OutlyingBlock> found;
    for (size_t i = 0; i < images.size(); ++i)
        for (size_t k = 0; k < programs && k < images[i].runs.size(); ++k) {
            const std::vector<double>& passes = passTimes(images[i].runs[k]);
            const int blocks = block_count(int(passes.size()));
            const std::vector<double> figures = blockFigures(passes, blocks, false);
            for (size_t b = 0; b < figures.size(); ++b)
                if (outlying_block(figures, b)) {
                    std::vector<double> others;
                    for (size_t o = 0; o < figures.size(); ++o)
                        if (o != b && !std::isnan(figures[o])) others.push_back(figures[o]);
                    found.push_back({i, k, int(b), blocks, figures[b] / median_of(others)});
                }
        }
    return found;
}

namespace {

// The block figures of a program and the reference on one image, over the
// same blocks: a block in which one of the two has no good run, or which lies
// far off for either (outlying_block), counts for neither.
struct Pair {
    std::vector<double> ours, theirs;  // per block
};

struct ComparedImages {
    std::vector<Pair> pairs;  // the images both timed with a block in common
    int blocks = 0;
};

// The images of `members` (all when null) that both timed. Images with fewer
// passes than others (a results file appended to by batches of other
// lengths) spread their passes over the same blocks and have no figure in
// some; a resample leaves an image out when none of its drawn blocks holds a
// figure.
ComparedImages comparedImages(const std::vector<ImageResult>& images, const std::vector<size_t>* members,
                              size_t program, size_t reference, bool byMedians) {
    std::vector<size_t> chosen;
    if (members) chosen = *members;
    else
        for (size_t i = 0; i < images.size(); ++i) chosen.push_back(i);
    ComparedImages compared;
    std::vector<size_t> timed;
    for (const size_t i : chosen) {
        const ProgramRuns& mine = images[i].runs[program];
        const ProgramRuns& ref = images[i].runs[reference];
        if (mine.times.empty() || ref.times.empty()) continue;
        timed.push_back(i);
        const int count = block_count(int(std::min(passTimes(mine).size(), passTimes(ref).size())));
        compared.blocks = std::max(compared.blocks, count);
    }
    const auto blocks = size_t(compared.blocks);
    for (const size_t i : timed) {
        Pair pair{blockFigures(passTimes(images[i].runs[program]), compared.blocks, byMedians),
                  blockFigures(passTimes(images[i].runs[reference]), compared.blocks, byMedians)};
        std::vector<bool> outlying(blocks);
        for (size_t b = 0; b < blocks; ++b)
            outlying[b] = outlying_block(pair.ours, b) || outlying_block(pair.theirs, b);
        bool any = false;
        for (size_t b = 0; b < blocks; ++b) {
            if (std::isnan(pair.ours[b]) || std::isnan(pair.theirs[b]) || outlying[b])
                pair.ours[b] = pair.theirs[b] = kNaN;
            any |= !std::isnan(pair.ours[b]);
        }
        if (any) compared.pairs.push_back(std::move(pair));
    }
    return compared;
}

// Every block once, in order: the draw of the point estimate.
std::vector<int> everyBlock(int blocks) {
    std::vector<int> every(static_cast<size_t>(blocks));
    for (int block = 0; block < blocks; ++block) every[size_t(block)] = block;
    return every;
}

// The point estimate over every block: the ratio of the totals, or the
// geometric mean of the images' ratios, with the images on either side of 1
// and the ratio of the totals beside. False, the figures NaN, when no image
// has a figure or the program's total is none.
bool setPointEstimate(const ComparedImages& compared, bool geometric, Estimate& estimate) {
    const std::vector<int> every = everyBlock(compared.blocks);
    double ours = 0, theirs = 0, logs = 0;
    for (const Pair& pair : compared.pairs) {
        const double a = overBlocks(pair.ours, every), b = overBlocks(pair.theirs, every);
        ours += a;
        theirs += b;
        logs += std::log(b / a);
        estimate.imagesFaster += b > a;
        estimate.imagesSlower += b < a;
    }
    estimate.images = int(compared.pairs.size());
    estimate.imagesResampled = compared.pairs.size() >= kImagesResampled;
    estimate.totals = kNaN;
    if (compared.pairs.empty() || !(ours > 0)) {
        estimate.value = estimate.low = estimate.high = kNaN;
        return false;
    }
    estimate.totals = theirs / ours;
    estimate.value = geometric ? std::exp(logs / double(compared.pairs.size())) : theirs / ours;
    return true;
}

// One resample's ratio over the drawn blocks and images (every image in
// order when `drawImages` is false); false when no image has a figure in it.
bool resampledRatio(const ComparedImages& compared, const std::vector<int>& drawn, bool drawImages, bool geometric,
                    Rng& rng, double& ratio) {
    const std::vector<Pair>& pairs = compared.pairs;
    double sumOurs = 0, sumTheirs = 0, sumLogs = 0;
    size_t counted = 0;
    for (size_t k = 0; k < pairs.size(); ++k) {
        const Pair& pair = pairs[drawImages ? rng.below(pairs.size()) : k];
        const double a = overBlocks(pair.ours, drawn), b = overBlocks(pair.theirs, drawn);
        if (std::isnan(a) || std::isnan(b)) continue;  // the drawn blocks hold no time of one of them
        sumOurs += a;
        sumTheirs += b;
        if (geometric) sumLogs += std::log(b / a);
        ++counted;
    }
    if (geometric && counted && std::isfinite(sumLogs)) ratio = std::exp(sumLogs / double(counted));
    else if (!geometric && sumOurs > 0 && sumTheirs > 0) ratio = sumTheirs / sumOurs;
    else return false;
    return true;
}

// A bootstrap's 2.5% and 97.5% points of the ratio as log distances below
// and above `value`: drawing the blocks with the images kept (the machine's
// luck), or the images with every block kept (which images a set happens to
// hold). False when no resample has a ratio or a distance is not finite.
bool bootstrapSpread(const ComparedImages& compared, double value, bool geometric, int resamples, Rng& rng,
                     bool drawBlocks, double& below, double& above) {
    std::vector<double> ratios;
    ratios.reserve(size_t(resamples));
    std::vector<int> drawn = everyBlock(compared.blocks);
    for (int r = 0; r < resamples; ++r) {
        if (drawBlocks)
            for (int& block : drawn) block = int(rng.below(size_t(compared.blocks)));
        double ratio = 0;
        if (resampledRatio(compared, drawn, !drawBlocks, geometric, rng, ratio)) ratios.push_back(ratio);
    }
    if (ratios.empty()) return false;
    std::sort(ratios.begin(), ratios.end());
    below = std::max(0.0, std::log(value / quantile_of_sorted(ratios, 0.025)));
    above = std::max(0.0, std::log(quantile_of_sorted(ratios, 0.975) / value));
    return std::isfinite(below) && std::isfinite(above);
}

Estimate ratioOf(const std::vector<ImageResult>& images, const std::vector<size_t>* members, size_t program,
                 size_t reference, const std::string& programName, bool byMedians, bool geometric, uint64_t seed,
                 int resamples) {
    Estimate estimate;
    estimate.geometric = geometric;
    const ComparedImages compared = comparedImages(images, members, program, reference, byMedians);
    if (!setPointEstimate(compared, geometric, estimate)) return estimate;
    if (program == reference) {
        estimate.low = estimate.high = estimate.value;
        estimate.rerunBelow = estimate.rerunAbove = 0;
        return estimate;
    }
    estimate.low = estimate.high = kNaN;
    if (compared.blocks < 2 && !estimate.imagesResampled) return estimate;  // nothing to resample
    if (resamples <= 0) resamples = std::min(kVerdictResamples, bootstrap_resamples(compared.pairs.size()));
    Rng rng(seed ^ hash_name(programName) ^ (byMedians ? 0x6d656469616e73ull : 0));
    // The blocks' spread is that of this run's mean over its blocks, widened
    // to hold a rerun's figure (rerun_scale). The images' spread answers
    // another question, and stays apart: a rerun times the same images.
    const double value = estimate.value;
    double below = 0, above = 0;
    if (compared.blocks >= 2 && bootstrapSpread(compared, value, geometric, resamples, rng, true, below, above)) {
        const double scale = rerun_scale(compared.blocks);
        estimate.rerunBelow = below;
        estimate.rerunAbove = above;
        estimate.low = value * std::exp(-scale * below);
        estimate.high = value * std::exp(scale * above);
    }
    if (estimate.imagesResampled && bootstrapSpread(compared, value, geometric, resamples, rng, false, below, above)) {
        estimate.imagesLow = value * std::exp(-below);
        estimate.imagesHigh = value * std::exp(above);
    }
    return estimate;
}

}  // namespace

Estimate block_ratio(const std::vector<ImageResult>& images, const std::vector<size_t>* members, size_t program,
                     size_t reference, const std::string& programName, bool byMedians, uint64_t seed, int resamples) {
    return ratioOf(images, members, program, reference, programName, byMedians, false, seed, resamples);
}

Estimate class_ratio(const std::vector<ImageResult>& images, const std::vector<size_t>& members, size_t program,
                     size_t reference, const std::string& programName) {
    return ratioOf(images, &members, program, reference, programName, false, true, kVerdictSeed, 0);
}

Verdict class_verdict_of(const Estimate& e) {
    const Verdict verdict = verdict_of(e);
    // Most of the images the other way: no one word for the class.
    if (verdict == Verdict::Faster && 2 * e.imagesSlower > e.images) return Verdict::DependsOnImage;
    if (verdict == Verdict::Slower && 2 * e.imagesFaster > e.images) return Verdict::DependsOnImage;
    return verdict;
}

DriftCheck drift_check(const std::vector<ImageResult>& images) {
    DriftCheck check;
    int passes = 0;
    for (const ImageResult& image : images)
        for (const ProgramRuns& runs : image.runs) passes = std::max(passes, int(runs.byPass.size()));
    check.passes = passes;
    check.endPasses = std::max(kDriftEnd, passes / 5);
    if (passes < 2 * check.endPasses + 2) return check;
    // Each pass's level: the median over the cells (image, program) of the
    // pass's time over the cell's median.
    std::vector<std::vector<double>> relative(static_cast<size_t>(passes));
    for (const ImageResult& image : images)
        for (const ProgramRuns& runs : image.runs) {
            if (runs.byPass.size() != size_t(passes) || !(runs.median > 0)) continue;
            for (int pass = 0; pass < passes; ++pass)
                if (!std::isnan(runs.byPass[size_t(pass)]))
                    relative[size_t(pass)].push_back(runs.byPass[size_t(pass)] / runs.median);
        }
    std::vector<double> first, last;
    for (int pass = 0; pass < passes; ++pass) {
        if (relative[size_t(pass)].empty()) continue;
        const double level = median_of(relative[size_t(pass)]);
        if (pass < check.endPasses) first.push_back(level);
        if (pass >= passes - check.endPasses) last.push_back(level);
    }
    if (first.size() < 2 || last.size() < 2) return check;
    check.checked = true;
    std::sort(first.begin(), first.end());
    std::sort(last.begin(), last.end());
    check.firstLow = first.front();
    check.firstHigh = first.back();
    check.lastLow = last.front();
    check.lastHigh = last.back();
    check.firstMedian = quantile_of_sorted(first, 0.5);
    check.lastMedian = quantile_of_sorted(last, 0.5);
    check.drift = check.firstHigh < check.lastLow || check.lastHigh < check.firstLow;
    return check;
}

SetVerdicts set_verdicts(const std::vector<ImageResult>& images, const std::vector<std::string>& programs,
                         int reference) {
    SetVerdicts verdicts;
    verdicts.reference = reference;
    verdicts.images = images.size();
    verdicts.fewImages = images.size() < kImagesResampled;
    verdicts.drift = drift_check(images);
    if (reference < 0) return verdicts;
    const size_t ref = size_t(reference);
    const std::vector<ImageClass> classes = image_classes(images);

    for (size_t k = 0; k < programs.size(); ++k) {
        if (k == ref) continue;
        ProgramVerdict verdict;
        verdict.program = k;
        verdict.estimate = block_ratio(images, nullptr, k, ref, programs[k]);
        verdict.byMedians = block_ratio(images, nullptr, k, ref, programs[k], true);
        verdict.setVerdict = verdict_of(verdict.estimate);
        verdict.mediansVerdict = verdict_of(verdict.byMedians);
        bool anyFaster = false, anySlower = false;
        if (classes.size() > 1)
            for (const ImageClass& group : classes) {
                ClassVerdict cv;
                cv.kind = group.kind;
                cv.value = group.value;
                cv.name = group.name();
                cv.images = group.members.size();
                cv.estimate = class_ratio(images, group.members, k, ref, programs[k] + "|" + group.name());
                cv.verdict = class_verdict_of(cv.estimate);
                anyFaster |= cv.verdict == Verdict::Faster;
                anySlower |= cv.verdict == Verdict::Slower;
                verdict.classes.push_back(cv);
            }
        verdict.verdict = anyFaster && anySlower ? Verdict::DependsOnImage : verdict.setVerdict;
        verdicts.programs.push_back(verdict);
    }
    fastest_of(images, programs, verdicts);
    return verdicts;
}

namespace {

bool timedAnywhere(const std::vector<ImageResult>& images, size_t program) {
    return std::any_of(images.begin(), images.end(),
                       [program](const ImageResult& i) { return !i.runs[program].times.empty(); });
}

// The candidate for the fastest: the highest ratio against the reference;
// without a time of the reference, the least mean of the per-image minima.
// -1 when no program has a time.
int fastestCandidate(const std::vector<ImageResult>& images, const std::vector<std::string>& programs,
                     const SetVerdicts& verdicts) {
    int candidate = -1;
    if (verdicts.reference >= 0 && timedAnywhere(images, size_t(verdicts.reference))) {
        candidate = verdicts.reference;
        double highestRatio = 1;
        for (const ProgramVerdict& v : verdicts.programs)
            if (!std::isnan(v.estimate.value) && v.estimate.value > highestRatio) {
                highestRatio = v.estimate.value;
                candidate = int(v.program);
            }
        return candidate;
    }
    double leastMean = 0;
    for (size_t k = 0; k < programs.size(); ++k) {
        if (!timedAnywhere(images, k)) continue;
        const double mean = summarise_program(images, k).mean;
        if (candidate < 0 || mean < leastMean) {
            leastMean = mean;
            candidate = int(k);
        }
    }
    return candidate;
}

// The candidate's verdict against program `k`. Against the reference, and
// the reference against any other, the verdicts' own intervals answer, read
// the other way round where need be.
Verdict candidateAgainst(const std::vector<ImageResult>& images, const std::vector<std::string>& programs,
                         const SetVerdicts& verdicts, int candidate, size_t k) {
    for (const ProgramVerdict& v : verdicts.programs) {
        if (int(v.program) == candidate && int(k) == verdicts.reference) return verdict_of(v.estimate);
        if (candidate == verdicts.reference && v.program == k) {
            const Verdict theirs = verdict_of(v.estimate);
            return theirs == Verdict::Slower ? Verdict::Faster : theirs == Verdict::Faster ? Verdict::Slower : theirs;
        }
    }
    return verdict_of(block_ratio(images, nullptr, size_t(candidate), k,
                                  programs[size_t(candidate)] + "|fastest|" + programs[k]));
}

}  // namespace

void fastest_of(const std::vector<ImageResult>& images, const std::vector<std::string>& programs,
                SetVerdicts& verdicts) {
    const int candidate = fastestCandidate(images, programs, verdicts);
    verdicts.fastest = candidate;
    verdicts.fastestTied.clear();
    verdicts.fastestByFigure = false;
    if (candidate < 0) return;
    // Shown when its interval against each other program with a time lies
    // above 1; a program it is not shown faster than ties with it.
    bool shown = true;
    for (size_t k = 0; k < programs.size(); ++k) {
        if (int(k) == candidate || !timedAnywhere(images, k)) continue;
        const Verdict verdict = candidateAgainst(images, programs, verdicts, candidate, k);
        if (verdict == Verdict::Faster) continue;
        shown = false;
        if (verdict == Verdict::NoData) verdicts.fastestByFigure = true;
        else verdicts.fastestTied.push_back(int(k));
    }
    verdicts.fastestShown = shown;
}

const char* verdict_word(Verdict verdict) {
    switch (verdict) {
    case Verdict::Faster: return "faster";
    case Verdict::Slower: return "slower";
    case Verdict::NoDifference: return "no difference";
    case Verdict::DependsOnImage: return "depends on the image";
    case Verdict::NoData: return "no data";
    }
    return "no data";
}

std::string estimate_text(const Estimate& e) {
    if (std::isnan(e.value)) return "no time";
    std::string text;
    if (std::isnan(e.low) || std::isnan(e.high)) text = factor_text(e.value) + ", no interval (one block of passes)";
    else switch (verdict_of(e)) {
        case Verdict::Faster: text = factor_text(e.value) + " faster (" + rangeText(e) + ")"; break;
        case Verdict::Slower: text = factor_text(e.value) + " — slower (" + rangeText(e) + ")"; break;
        default: text = "no difference shown (" + rangeText(e) + ")";
        }
    return text + images_like_these_text(e);
}

std::string images_like_these_text(const Estimate& e) {
    if (std::isnan(e.imagesLow) || std::isnan(e.imagesHigh)) return "";
    return "; images like these " + interval_text(e.imagesLow, e.imagesHigh);
}

std::string class_text(const ClassVerdict& verdict) {
    const Estimate& e = verdict.estimate;
    std::string text;
    if (verdict.verdict == Verdict::DependsOnImage && !std::isnan(e.low)) {
        const bool faster = verdict_of(e) == Verdict::Faster;
        text = "depends on the image: " + factor_text(e.value) + " (" + rangeText(e) + "), but " +
               std::to_string(faster ? e.imagesSlower : e.imagesFaster) + " of " + std::to_string(e.images) +
               (e.images == 1 ? " image " : " images ") + (faster ? "slower" : "faster") + images_like_these_text(e);
    } else {
        text = estimate_text(e);
    }
    if (e.geometric && !std::isnan(e.totals)) text += "; of totals " + factor_text(e.totals);
    return text;
}

std::string class_list(const std::vector<ClassVerdict>& classes, Verdict which) {
    // Classes of one kind in one phrase, "random images of density 0.1/0.9";
    // kinds joined as a list: "A, B and C".
    std::vector<std::pair<std::string, std::string>> kinds;
    for (const ClassVerdict& group : classes) {
        if (group.verdict != which) continue;
        if (kinds.empty() || kinds.back().first != group.kind) kinds.push_back({group.kind, ""});
        else kinds.back().second += "/";
        kinds.back().second += group.value;
    }
    std::string text;
    for (size_t k = 0; k < kinds.size(); ++k) {
        const auto& [kind, values] = kinds[k];
        text += (k == 0 ? "" : k + 1 == kinds.size() ? " and " : ", ") + kind + (values.empty() ? "" : " " + values);
    }
    return text;
}

std::string verdict_text(const ProgramVerdict& verdict) {
    if (verdict.verdict != Verdict::DependsOnImage) return estimate_text(verdict.estimate);
    std::string overall;
    if (!std::isnan(verdict.estimate.low) && !std::isnan(verdict.estimate.high))
        overall = " (all images: " + factor_text(verdict.estimate.value) + ", " + rangeText(verdict.estimate) +
                  images_like_these_text(verdict.estimate) + ")";
    return "depends on the image: faster on " + class_list(verdict.classes, Verdict::Faster) + ", slower on " +
           class_list(verdict.classes, Verdict::Slower) + overall;
}
