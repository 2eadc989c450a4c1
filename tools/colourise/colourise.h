#pragma once

// Label images (the plain grey maps the labellers write) and their colouring.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct LabelImage {
    int32_t width = 0;
    int32_t height = 0;
    int64_t lastLabel = 0;        // as the file's third header number says
    std::vector<int32_t> labels;  // row-major, 0 background
};

// Reads a "P2" label file: magic word, width, height, largest label, then
// width x height non-negative decimal labels separated by white space ('#'
// comments allowed in the header). On failure returns false and sets
// `error` to the reason.
bool read_label_image(const std::string& path, LabelImage& image, std::string& error);

// The same from the file's bytes in memory, [at, end).
bool parse_label_image(const char* at, const char* end, LabelImage& image, std::string& error);

// Renumbers the image's labels 1 to n in the order of their numbers, so
// colour state is sized by the labels present, not by the largest; returns
// the numbers they had (label k had the k-th), sorted.
std::vector<int32_t> compact_labels(LabelImage& image);

using Rgb = std::array<uint8_t, 3>;

// The palette: bright, mutually distinct colours, none close to black.
const std::vector<Rgb>& palette();

// Pairs (a, b), a < b, of labels that come within `radius` pixels of each
// other (Chebyshev distance), sorted and without repeats.
std::vector<std::pair<int32_t, int32_t>> neighbour_pairs(const LabelImage& image, int32_t radius);

// One palette index per label 0..max label (index 0, background, unused).
// Labels are coloured in increasing order; each starts from a colour picked
// by a hash of its number and takes the first palette colour, going round
// from there, that none of its already coloured neighbours has. So the same
// label image always gets the same colours, and neighbours differ whenever
// a label has fewer coloured neighbours than the palette has colours.
std::vector<uint16_t> assign_colours(int32_t maxLabel, const std::vector<std::pair<int32_t, int32_t>>& pairs);

// The same for labels 1 to n that stand for the given numbers (label k for
// numbers[k - 1]), each starting from the colour its number picks: a
// compacted image gets the colours the original would.
std::vector<uint16_t> assign_colours(const std::vector<int32_t>& numbers,
                                     const std::vector<std::pair<int32_t, int32_t>>& pairs);

// RGB pixels of the window (x, y, w, h) of the image: black background.
std::vector<uint8_t> render(const LabelImage& image, const std::vector<uint16_t>& colours, int32_t x, int32_t y,
                            int32_t w, int32_t h);
