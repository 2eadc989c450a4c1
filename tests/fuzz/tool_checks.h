#pragma once

// What every fuzz input of the user tools' decoders goes through, shared by
// their fuzzers and the regression tests: tobitmap's decoding (netpbm by
// its own code, PNG by libpng, JPEG by libjpeg-turbo, BMP, GIF and TGA by
// stb_image) and colourise's label-image
// reader with the colouring behind it. A refused input must give a one-line
// reason; an accepted one must describe itself consistently.

#include <cstddef>
#include <cstdint>
#include <string>

// The first problem found, or "" when the input went through cleanly.
std::string checkPicture(const uint8_t* data, size_t size);
std::string checkLabelImage(const uint8_t* data, size_t size);
