/*
 * Folds the size, grain and density into the seed one after another, then draws once per block in
 * raster order from the resulting stream.
 */
#include "image/generate.h"

#include <cmath>

namespace {

uint64_t mix(uint64_t seed, uint64_t value) {
    SplitMix64 rng(seed ^ (value * 0xd6e8feb86659fd93ull));
    return rng.next();
}

}  // namespace

Bitmap generate_image(int32_t width, int32_t height, double density, int32_t grain, uint64_t seed) {
    Bitmap image(width, height);
    if (width <= 0 || height <= 0 || grain <= 0) return image;
    uint64_t key = mix(seed, uint64_t(width));
    key = mix(key, uint64_t(height));
    key = mix(key, uint64_t(grain));
    // Density enters in whole millionths, so two densities that round to the same millionth share
    // a stream.
    key = mix(key, uint64_t(std::llround(density * 1e6)));
    SplitMix64 rng(key);

    // A draw is foreground when its top 53 bits fall below density * 2^53.
    const double clamped = density < 0 ? 0 : density > 1 ? 1 : density;
    // Density 0 gives 0, which no draw is below; density 1 gives 2^53, above every 53-bit draw.
    const uint64_t threshold = uint64_t(std::ldexp(clamped, 53));
    auto draw = [&] { return uint8_t((rng.next() >> 11) < threshold); };

    if (grain == 1) {
        for (uint8_t& pixel : image.pixels) pixel = draw();
        return image;
    }
    // Rounded up: width 10 with grain 4 gives 3 blocks, the last 2 pixels wide.
    const int32_t blockCols = (width + grain - 1) / grain;
    std::vector<uint8_t> blockRow(size_t(blockCols), 0);
    for (int32_t row = 0; row < height; ++row) {
        // Fresh draws only on a block's first row; the rows below repeat blockRow.
        if (row % grain == 0)
            for (uint8_t& block : blockRow) block = draw();
        uint8_t* out = &image.pixels[size_t(row) * size_t(width)];
        for (int32_t col = 0; col < width; ++col) out[col] = blockRow[size_t(col / grain)];
    }
    return image;
}
