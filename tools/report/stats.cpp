/*
 * Reduces per-image times and spreads to summaries of a whole set, and supplies the deterministic
 * hash, generator and resample count for a bootstrap. NaN stands for a missing figure: the
 * summaries drop it before they sort or add, and the basic statistics return it when they have too
 * few values. Medians and quartiles share one interpolating quantile, which needs its input in
 * ascending order.
 */
#include "tools/report/stats.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// `value(image)` gives the time to summarise (NaN: not timed) and
// `spread(image)` its coefficient of variation over the passes.
template <class Value, class Spread>
ProgramSummary summarise(const std::vector<ImageResult>& images, Value value, Spread spread) {
    // An image without a time adds neither time nor spread, so imagesTimed can be below images. A
    // timed image may still lack a spread, so the two lists can differ in length.
    ProgramSummary summary;
    summary.images = int(images.size());
    std::vector<double> times, spreads;
    for (const ImageResult& image : images) {
        const double t = value(image);
        if (std::isnan(t)) continue;
        times.push_back(t);
        const double s = spread(image);
        if (!std::isnan(s)) spreads.push_back(s);
    }
    summary.imagesTimed = int(times.size());
    summary.mean = mean_of(times);
    summary.median = median_of(times);
    summary.spread = median_of(spreads);
    return summary;
}

}  // namespace

uint64_t hash_name(const std::string& name) {
    uint64_t hash = 14695981039346656037ull;
    for (const char c : name) {
        // The cast stops bytes from 0x80 up being sign-extended where char is signed, so a
        // non-ASCII name hashes alike on every platform.
        hash ^= uint64_t(static_cast<unsigned char>(c));
        hash *= 1099511628211ull;
    }
    return hash;
}

double mean_of(const std::vector<double>& values) {
    if (values.empty()) return kNaN;
    double sum = 0;
    for (double v : values) sum += v;
    return sum / double(values.size());
}

double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return quantile_of_sorted(values, 0.5);
}

double quantile_of_sorted(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return kNaN;
    // For {1, 2, 4, 8} and q = 0.5, at is 1.5, so the result lies halfway between 2 and 4: 3.
    const double at = q * double(sorted.size() - 1);
    const size_t below = size_t(std::floor(at));
    if (below + 1 >= sorted.size()) return sorted.back();
    const double part = at - double(below);
    // Subtracting equal infinities, or multiplying an infinite gap by zero, would give NaN; both
    // cases return the lower neighbour instead.
    if (part == 0 || sorted[below] == sorted[below + 1]) return sorted[below];  // also for infinities
    return sorted[below] + part * (sorted[below + 1] - sorted[below]);
}

double iqr_of_sorted(const std::vector<double>& sorted) {
    if (sorted.size() < 2) return kNaN;
    return quantile_of_sorted(sorted, 0.75) - quantile_of_sorted(sorted, 0.25);
}

double cv_of(const std::vector<double>& values) {
    if (values.size() < 2) return kNaN;
    const double mean = mean_of(values);
    if (mean == 0) return kNaN;
    double squares = 0;
    for (double v : values) squares += (v - mean) * (v - mean);
    // The sample deviation (n - 1) over the mean: 9 and 11 give sqrt(2) / 10, about 0.141.
    return std::sqrt(squares / double(values.size() - 1)) / mean;
}

uint64_t Rng::next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

size_t Rng::below(size_t n) { return size_t(next() % uint64_t(n)); }

ProgramSummary summarise_program(const std::vector<ImageResult>& images, size_t program) {
    ProgramSummary summary = summarise(
        images, [program](const ImageResult& image) { return image.runs[program].minimum; },
        [program](const ImageResult& image) { return image.runs[program].cv; });
    for (const ImageResult& image : images) {
        summary.failedRuns += image.runs[program].failed;
        summary.runs += image.passes;
    }
    return summary;
}

ProgramSummary summarise_floor(const std::vector<ImageResult>& images) {
    return summarise(
        images, [](const ImageResult& image) { return image.floor > 0 ? image.floor : kNaN; },
        [](const ImageResult&) { return kNaN; });
}

int bootstrap_resamples(size_t images) {
    if (images <= kBootstrapFullImages) return kBootstrapResamples;
    const size_t budget = size_t(kBootstrapResamples) * kBootstrapFullImages;
    // 50,000 images get 40,000,000 / 50,000 = 800 resamples; from 400,000 images on the minimum of
    // 100 applies.
    return int(std::max<size_t>(100, budget / images));
}

double median_spread(const std::vector<ImageResult>& images) {
    std::vector<double> spreads;
    for (const ImageResult& image : images)
        for (const ProgramRuns& runs : image.runs)
            if (!std::isnan(runs.cv)) spreads.push_back(runs.cv);
    return median_of(spreads);
}
