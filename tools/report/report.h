#pragma once

// The Markdown tables of the report.

#include <string>
#include <vector>

#include "tools/report/results.h"

// Whether an image of the artificial set is a plain random one (name
// random_*); when no image has a known name, every image counts as one.
bool is_random_image(const ImageResult& image, const std::vector<ImageResult>& all);

// One row per program, fastest mean first (programs with no time last), then
// the memory-copy floor when `withFloor`: mean and median of the per-image
// minima, speed relative to Tessal, failed runs, images timed.
std::string summary_table(const std::vector<ImageResult>& images, bool withFloor);

// Mean of the per-image minima by image size, one column per program and
// one for the floor, for the given images.
std::string size_table(const std::vector<ImageResult>& images, bool withFloor);

// "12.345" (three significant digits below 0.1: "0.0123"), or "–" for NaN.
std::string format_ms(double value);
