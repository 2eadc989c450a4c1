#pragma once

// The Markdown tables of the report and the formatting of its numbers.

#include <string>
#include <vector>

#include "tools/report/results.h"
#include "tools/report/stats.h"

// A set is called noisy above this median per-image coefficient of
// variation of the passes' times.
constexpr double kNoisySpread = 0.10;

// Whether an image of the artificial set is a plain random one (name
// random_*); when no image has a known name, every image counts as one.
bool is_random_image(const ImageResult& image, const std::vector<ImageResult>& all);

// The ratios of every program of a set against its reference, as the
// verdicts take them (block_ratio); all NaN when the reference is not in the
// set.
std::vector<Ratio> set_ratios(const std::vector<ImageResult>& images, const std::vector<std::string>& programs,
                              int reference);

// One row per program, fastest mean first (programs with no time last), then
// the memory-copy floor when `withFloor`: mean and median of the per-image
// minima, speed relative to the reference with its interval, the median
// spread over the passes, failed runs, images timed.
std::string summary_table(const std::vector<ImageResult>& images, const std::vector<std::string>& programs,
                          int reference, bool withFloor);

// The ratios in words: which programs are faster than the reference, within
// noise of it, slower, and which have no interval. Empty when there is no
// reference.
std::string ratio_sentence(const std::vector<ImageResult>& images, const std::vector<std::string>& programs,
                           int reference);

// Mean of the per-image minima by image size, one column per program and
// one for the floor, for the given images.
std::string size_table(const std::vector<ImageResult>& images, const std::vector<std::string>& programs,
                       bool withFloor);

// "12.345" (three significant digits below 0.1: "0.0369"), "1.000e+09" and
// up in exponent form, "–" for NaN.
std::string format_ms(double value);
// "1.02× (0.99–1.05)", and " within noise" when the interval holds 1; "–"
// for no ratio.
std::string format_ratio(const Ratio& ratio);
// "4.1%", "–" for NaN.
std::string format_percent(double fraction);
// A number for the data files: six significant digits, "NaN" for NaN.
std::string format_number(double value);
// Text for one Markdown table cell or heading: '|' and line breaks become blanks.
std::string markdown_cell(std::string text);
