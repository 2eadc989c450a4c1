#pragma once

// Statistics of the report: summaries of per-image minima, the spread of
// one image's passes, and the generator and resample count of the bootstrap
// (verdict.h draws the intervals).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/report/results.h"

double mean_of(const std::vector<double>& values);  // NaN for none
double median_of(std::vector<double> values);       // NaN for none; mean of the middle two for an even count
// The q-quantile of ascending values, interpolated between neighbours
// (R's type 7); NaN for none.
double quantile_of_sorted(const std::vector<double>& sorted, double q);
double iqr_of_sorted(const std::vector<double>& sorted);  // NaN below two values
double cv_of(const std::vector<double>& values);          // NaN below two values or a zero mean

// A small, fully specified generator (splitmix64), so that a seed gives the
// same intervals with every compiler and library.
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t next();
    size_t below(size_t n);  // in [0, n), n > 0
private:
    uint64_t state_;
};

// FNV-1a of a name: mixed into a seed, so that each program's resampling
// draws its own stream and the same results give the same intervals.
uint64_t hash_name(const std::string& name);

struct ProgramSummary {
    int imagesTimed = 0;  // images with at least one good run
    int images = 0;       // images in the set
    int failedRuns = 0;
    int runs = 0;
    double mean = 0;  // of the per-image minima; NaN when no image was timed
    double median = 0;
    double spread = 0;  // median over the images of the per-image coefficient of variation; NaN for none
};

// A program's summary over the images of a set, and the same for the
// memory-copy floor (images whose floor was not measured count as untimed).
ProgramSummary summarise_program(const std::vector<ImageResult>& images, size_t program);
ProgramSummary summarise_floor(const std::vector<ImageResult>& images);

constexpr int kBootstrapResamples = 2000;
// Above this many images a set takes fewer resamples, at least 100, so that
// the work stays bounded: resamples x images at most 2000 x 20000.
constexpr size_t kBootstrapFullImages = 20000;
int bootstrap_resamples(size_t images);

// The median over every image and program of the per-image coefficient of
// variation: how much one image's time moved from pass to pass. NaN when no
// image had two good runs.
double median_spread(const std::vector<ImageResult>& images);
