#pragma once

// Decoding of user images into grey levels and their reduction to a binary
// image: threshold (given, or Otsu's) and polarity.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/bitmap/plain_bitmap.h"

struct GreyImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> grey;  // row-major, 0 black to 255 white
};

// The most pixels a labeller takes.
constexpr uint64_t kMaxImagePixels = INT32_MAX;

// Decodes netpbm files (P1 to P6, any maxval up to 65535) itself, PNG with
// libpng, JPEG with libjpeg-turbo, and BMP, GIF and TGA with stb_image.
// Colours become luma; transparent pixels are laid over white. An image of
// more than `maxPixels` pixels, or of more than its data can hold, is refused
// before room is made for it, and a file whose data ends before its pixels
// do is refused in every format. On failure returns false with `error` set.
bool decode_image(const std::vector<uint8_t>& bytes, GreyImage& image, std::string& error,
                  uint64_t maxPixels = kMaxImagePixels);

// False for a TGA (the one format stb_image takes without a signature) whose
// pixel data cannot fit in the file even at the best run-length packing: stb
// decodes a cut TGA without complaint, making up the missing pixels. True for
// any other file.
bool tga_pixels_fit(const uint8_t* data, size_t size);

// False for a BMP whose rows cannot fit in the file: stb decodes a cut BMP
// too, reading the missing rows as zeros. True for any other file.
bool bmp_pixels_fit(const uint8_t* data, size_t size);

// False, with `error` set, for a GIF whose logical screen or first frame
// has more than `maxPixels` pixels, or more than its LZW data could hold at
// the best packing (gif_most_pixels; the whole file for the screen, which
// stb makes as large as it says). True for any other file.
bool gif_sizes_fit(const uint8_t* data, size_t size, uint64_t maxPixels, std::string& error);

// The most pixels that `dataBytes` bytes of GIF LZW data can stand for.
uint64_t gif_most_pixels(uint64_t dataBytes);

// How many pixels the LZW codes in `lzw` (a frame's sub-blocks joined, codes
// of `minCodeSize` + 1 bits and up) stand for, up to their end code or the
// end of the data, counted no further than `enough`. stb leaves a frame's
// pixels past its codes as they were, which would make them up.
uint64_t gif_coded_pixels(const std::vector<uint8_t>& lzw, int minCodeSize, uint64_t enough);

// Otsu's threshold: the level t that best splits the histogram into the
// classes grey <= t and grey > t (largest between-class variance; the
// lowest such t). A histogram of a single level gives 127.
int otsu_threshold(const std::array<uint64_t, 256>& histogram);

enum class Foreground { dark, light };

// Pixels with grey <= threshold are dark, the others light; the chosen side
// becomes foreground (1).
Bitmap binarise(const GreyImage& image, int threshold, Foreground foreground);
