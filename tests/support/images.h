#pragma once

// Small in-memory images for the labelling tests, a way to run a labelling
// routine on one, and a plain reference labeller to compare with.

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "image/image.h"

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<int32_t> pixels;  // row-major, 0 or 1

    int32_t at(int32_t row, int32_t col) const { return pixels[index(row, col)]; }
    int32_t& at(int32_t row, int32_t col) { return pixels[index(row, col)]; }
    size_t index(int32_t row, int32_t col) const { return size_t(row) * size_t(width) + size_t(col); }
};

// Rows of '1'/'#' (foreground) and anything else (background), all of one length.
inline Image parseImage(std::initializer_list<std::string_view> rows) {
    Image image;
    image.height = static_cast<int32_t>(rows.size());
    image.width = image.height ? static_cast<int32_t>(rows.begin()->size()) : 0;
    for (std::string_view row : rows)
        for (char ch : row) image.pixels.push_back(ch == '1' || ch == '#');
    return image;
}

// The background border that the reader leaves: two pixels on every side.
inline void clearBorder(Image& image) {
    for (int32_t row = 0; row < image.height; ++row)
        for (int32_t col = 0; col < image.width; ++col)
            if (row < 2 || col < 2 || row >= image.height - 2 || col >= image.width - 2) image.at(row, col) = 0;
}

inline Image randomImage(int32_t cols, int32_t rows, double density, uint32_t seed) {
    Image image{cols, rows, std::vector<int32_t>(size_t(cols) * size_t(rows))};
    std::mt19937 generator(seed);
    std::bernoulli_distribution foreground(density);
    for (auto& pixel : image.pixels) pixel = foreground(generator);
    clearBorder(image);
    return image;
}

struct Labelling {
    std::vector<int32_t> labels;  // row-major
    int32_t lastLabel = 0;
    int32_t numLabelProv = 0;
};

// Loads `image` into imgIn (its border must already be background), fills
// imgOut with junk, runs `routine` (bool(), false when out of memory) and
// takes the results out of the globals.
template <class Routine>
inline Labelling runRoutine(Routine&& routine, const Image& image) {
    width = image.width;
    height = image.height;
    imgIn = allocate_image(height, width);
    imgOut = allocate_image(height, width);
    std::copy(image.pixels.begin(), image.pixels.end(), imgIn[0]);
    std::fill(imgOut[0], imgOut[0] + image.pixels.size(), -7);
    Labelling result;
    if (routine()) {
        result.labels.assign(imgOut[0], imgOut[0] + image.pixels.size());
        result.lastLabel = lastLabel;
        result.numLabelProv = numLabelProv;
    }
    free_image(imgIn);
    free_image(imgOut);
    imgIn = imgOut = nullptr;
    return result;
}

// 8-connected components by flood fill, numbered in the order of each
// component's first 2x2 block (block rows from the top, blocks from the
// left). The pixels of one block are all adjacent, so a block never holds
// two components.
inline Labelling referenceLabels(const Image& image) {
    const int32_t w = image.width, h = image.height;
    std::vector<int32_t> component(image.pixels.size(), 0);
    int32_t components = 0;
    std::vector<std::pair<int32_t, int32_t>> stack;
    for (int32_t row = 0; row < h; ++row) {
        for (int32_t col = 0; col < w; ++col) {
            if (!image.at(row, col) || component[image.index(row, col)]) continue;
            ++components;
            stack.push_back({row, col});
            component[image.index(row, col)] = components;
            while (!stack.empty()) {
                auto [y, x] = stack.back();
                stack.pop_back();
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        const int32_t ny = y + dy, nx = x + dx;
                        if (ny < 0 || nx < 0 || ny >= h || nx >= w) continue;
                        int32_t& seen = component[image.index(ny, nx)];
                        if (image.at(ny, nx) && !seen) {
                            seen = components;
                            stack.push_back({ny, nx});
                        }
                    }
            }
        }
    }
    // Renumber by first block in block-raster order.
    std::vector<int32_t> finalOf(size_t(components) + 1, 0);
    int32_t next = 0;
    for (int32_t r = 0; r < h; r += 2)
        for (int32_t c = 0; c < w; c += 2)
            for (int32_t y = r; y < std::min(r + 2, h); ++y)
                for (int32_t x = c; x < std::min(c + 2, w); ++x)
                    if (int32_t id = component[image.index(y, x)]; id && !finalOf[size_t(id)])
                        finalOf[size_t(id)] = ++next;
    Labelling result;
    result.labels.resize(component.size());
    for (size_t k = 0; k < component.size(); ++k) result.labels[k] = finalOf[size_t(component[k])];
    result.lastLabel = next;
    return result;
}

// The same components numbered instead in pixel-raster order of each
// component's first pixel, the order the pixel-based labellers promise.
inline std::vector<int32_t> pixelRasterNumbering(const Labelling& reference) {
    std::vector<int32_t> renumbered(size_t(reference.lastLabel) + 1, -1);
    renumbered[0] = 0;
    int32_t next = 0;
    std::vector<int32_t> labels(reference.labels.size());
    for (size_t k = 0; k < labels.size(); ++k) {
        int32_t& label = renumbered[size_t(reference.labels[k])];
        if (label < 0) label = ++next;
        labels[k] = label;
    }
    return labels;
}
