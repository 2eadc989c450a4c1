#pragma once

// The decoders behind decode_image, one per library: PNG through libpng,
// JPEG through libjpeg-turbo. Each turns the file into grey levels with the
// same luma and the same laying over white as the others, and refuses an
// image of more than `maxPixels` pixels, or one whose data cannot hold the
// pixels its header claims, before it makes room for them.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/convert/convert.h"

bool decode_png(const uint8_t* data, size_t size, uint64_t maxPixels, GreyImage& image, std::string& error);
bool decode_jpeg(const uint8_t* data, size_t size, uint64_t maxPixels, GreyImage& image, std::string& error);

// The luma of an 8-bit colour, with the weights the netpbm decoder uses.
inline uint8_t luma(unsigned red, unsigned green, unsigned blue) {
    return uint8_t(std::lround(0.299 * red + 0.587 * green + 0.114 * blue));
}

// A grey level of the given opacity laid over white.
inline uint8_t over_white(unsigned grey, unsigned alpha) {
    return uint8_t((grey * alpha + 255 * (255 - alpha) + 127) / 255);
}

// "image of W x H pixels is too large: at most N pixels".
std::string too_large(uint64_t width, uint64_t height, uint64_t maxPixels);
