#pragma once

// The image classes the labelling probes run on: independent random pixels at
// three densities, blobs of 4 x 4 pixels, and a text page (a 300 dpi page
// from a file when one is given, otherwise a synthetic page of that size).
// Random and blob images come from the data sets' own generator, so they
// are the images `mkimages` writes for the same parameters.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image/image.h"
#include "image/generate.h"
#include "image/memory.h"

// The q-quantile of a probe's times, linear between the two nearest ranks.
inline double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const double at = q * double(values.size() - 1);
    const size_t low = size_t(at);
    const size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (at - double(low));
}

struct Picture {
    std::string name;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<int32_t> pixels;  // row-major, 0 or 1, two-pixel border background
};

// imgIn holds the picture and imgOut is ready, as the labeller entry leaves
// them: every page of both touched.
inline bool loadPicture(const Picture& picture) {
    width = picture.width;
    height = picture.height;
    imgIn = allocate_image(height, width);
    imgOut = allocate_image(height, width);
    if (!imgIn || !imgOut) return false;
    std::memcpy(imgIn[0], picture.pixels.data(), picture.pixels.size() * sizeof(int32_t));
    std::memset(imgOut[0], 0, picture.pixels.size() * sizeof(int32_t));
    return true;
}

inline void unloadPicture() {
    free_image(imgIn);
    free_image(imgOut);
    imgIn = imgOut = nullptr;
}

inline void clearPictureBorder(Picture& picture) {
    for (int32_t row = 0; row < picture.height; ++row)
        for (int32_t col = 0; col < picture.width; ++col)
            if (row < 2 || col < 2 || row >= picture.height - 2 || col >= picture.width - 2)
                picture.pixels[size_t(row) * size_t(picture.width) + size_t(col)] = 0;
}

inline Picture generatedPicture(const std::string& name, int32_t size, double density, int32_t grain) {
    const Bitmap bitmap = generate_image(size, size, density, grain, 1);
    Picture picture{name, size, size, std::vector<int32_t>(bitmap.pixels.begin(), bitmap.pixels.end())};
    clearPictureBorder(picture);
    return picture;
}

// Lines of words made of small random glyphs inside page margins, on an A4
// page at 300 dpi times `times` (1 or 2: 600 dpi): mostly background, with
// the strokes and gaps of print. Every length grows with the resolution; the
// words' starts keep their odd and even columns.
inline Picture syntheticPage(const std::string& name = "page", int32_t times = 1) {
    const int32_t pageW = 2479 * times, pageH = 3508 * times;
    Picture picture{name, pageW, pageH, std::vector<int32_t>(size_t(pageW) * size_t(pageH), 0)};
    std::mt19937 generator(14);
    std::vector<std::vector<uint8_t>> glyphs(64);
    for (auto& glyph : glyphs) {
        glyph.resize(size_t{7} * 5);
        for (auto& cell : glyph) cell = generator() % 100 < 45;
    }
    const int32_t scale = 4 * times, glyphW = 5 * scale, glyphH = 7 * scale, lineH = glyphH + 18 * times;
    const int32_t marginX = picture.width / 10, marginY = picture.height / 12;
    for (int32_t top = marginY; top + glyphH < picture.height - marginY; top += lineH) {
        int32_t left = marginX + int32_t(generator() % uint32_t(40 * times));
        while (left + glyphW < picture.width - marginX) {
            const int32_t letters = 2 + int32_t(generator() % 9);
            for (int32_t k = 0; k < letters && left + glyphW < picture.width - marginX;
                 ++k, left += glyphW + 3 * times) {
                const auto& glyph = glyphs[generator() % glyphs.size()];
                for (int32_t y = 0; y < glyphH; ++y)
                    for (int32_t x = 0; x < glyphW; ++x)
                        picture.pixels[size_t(top + y) * size_t(picture.width) + size_t(left + x)] =
                            glyph[size_t(y / scale) * 5 + size_t(x / scale)];
            }
            left += 18 * times;
        }
        if (generator() % 9 == 0) top += lineH;  // paragraph break
    }
    clearPictureBorder(picture);
    return picture;
}

// A page read with the labellers' own reader; empty pixels when the file
// cannot be read.
inline Picture pageFromFile(const std::string& path, const std::string& name = "page") {
    Picture picture{name, 0, 0, {}};
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return picture;
    const ReadResult read = read_image(file);
    std::fclose(file);
    if (!read) return picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.assign(imgIn[0], imgIn[0] + size_t(width) * size_t(height));
    free_image(imgIn);
    imgIn = nullptr;
    return picture;
}

// The five classes; `page` is a plain-bitmap file, or empty for the
// synthetic page. Null pixels in the page mean the file could not be read.
inline std::vector<Picture> benchmarkPictures(int32_t size, const std::string& page) {
    std::vector<Picture> all;
    all.push_back(generatedPicture("random0.1", size, 0.1, 1));
    all.push_back(generatedPicture("random0.5", size, 0.5, 1));
    all.push_back(generatedPicture("random0.9", size, 0.9, 1));
    all.push_back(generatedPicture("blobs4", size, 0.5, 4));
    all.push_back(page.empty() ? syntheticPage() : pageFromFile(page));
    return all;
}
