// PNG decoding through libpng.
//
// libpng reports errors by longjmp. Every function here that calls setjmp
// makes only libpng's calls and plain arithmetic, so that the jump skips no
// destructor and clobbers no local: what must outlive it lives in a PngRead
// owned by decode_png, which makes the messages and the room for the pixels
// between those calls.

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "tools/convert/decoders.h"

namespace {

// Deflate turns at most about 1032 bytes out of one; a little more for the
// streams' own framing.
constexpr uint64_t kDeflateRatio = 1100;

struct PngRead {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t at = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_uint_32 width = 0, height = 0;
    int passes = 1;
    std::vector<uint8_t> rows;  // RGBA: one row, or every row of an interlaced image
    uint64_t dataBytes = 0;     // of the image data chunks
    bool dataTooShort = false, oddLayout = false;
    // Set inside libpng's calls, which nothing may throw through.
    char reason[200] = {};

    ~PngRead() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

void onError(png_structp png, png_const_charp message) {
    PngRead& read = *static_cast<PngRead*>(png_get_error_ptr(png));
    std::snprintf(read.reason, sizeof read.reason, "%s", message);
    png_longjmp(png, 1);
}

// A warning is about a damaged ancillary chunk, which libpng then drops;
// the pixels do not depend on it.
void onWarning(png_structp, png_const_charp) {}

void readBytes(png_structp png, png_bytep out, size_t length) {
    PngRead& read = *static_cast<PngRead*>(png_get_io_ptr(png));
    if (length > read.size - read.at) png_error(png, "the file ends early");
    std::memcpy(out, read.data + read.at, length);
    read.at += length;
}

// The length of the image data chunks, as far as the file holds them.
uint64_t imageDataBytes(const uint8_t* data, size_t size) {
    uint64_t total = 0;
    for (size_t at = 8; at + 8 <= size;) {
        const uint64_t length = uint64_t(data[at]) << 24 | uint64_t(data[at + 1]) << 16 | uint64_t(data[at + 2]) << 8 |
                                data[at + 3];
        const uint64_t held = std::min<uint64_t>(length, size - at - 8);
        if (std::memcmp(data + at + 4, "IDAT", 4) == 0) total += held;
        if (held < length || std::memcmp(data + at + 4, "IEND", 4) == 0) break;
        at += 12 + size_t(length);
    }
    return total;
}

// The header, and the transformations to 8-bit RGBA.
bool readHeader(PngRead& read) {
    if (setjmp(png_jmpbuf(read.png))) return false;
    png_set_read_fn(read.png, &read, readBytes);
    png_set_user_limits(read.png, 0x7fffffff, 0x7fffffff);  // the format's own limits
    png_read_info(read.png, read.info);
    read.width = png_get_image_width(read.png, read.info);
    read.height = png_get_image_height(read.png, read.info);
    const uint64_t rowBytes =
        (uint64_t(read.width) * png_get_channels(read.png, read.info) * png_get_bit_depth(read.png, read.info) + 7) /
            8 +
        1;  // the filter byte
    if (rowBytes * read.height > kDeflateRatio * (read.dataBytes + 64)) {
        read.dataTooShort = true;
        return false;
    }
    png_set_expand(read.png);  // palettes, low bit depths and transparent colours
    png_set_scale_16(read.png);
    png_set_gray_to_rgb(read.png);
    png_set_add_alpha(read.png, 0xff, PNG_FILLER_AFTER);
    read.passes = png_set_interlace_handling(read.png);
    png_read_update_info(read.png, read.info);
    if (png_get_rowbytes(read.png, read.info) != size_t(read.width) * 4) {
        read.oddLayout = true;
        return false;
    }
    return true;
}

// One row of one pass into `row`.
bool readRow(PngRead& read, uint8_t* row) {
    if (setjmp(png_jmpbuf(read.png))) return false;
    png_read_row(read.png, row, nullptr);
    return true;
}

void toGrey(const uint8_t* rgba, uint8_t* grey, size_t width) {
    for (size_t x = 0; x < width; ++x, rgba += 4) grey[x] = over_white(luma(rgba[0], rgba[1], rgba[2]), rgba[3]);
}

bool readPixels(PngRead& read, uint8_t* grey) {
    const size_t width = read.width, rowBytes = width * 4;
    if (read.passes == 1) {
        for (size_t y = 0; y < read.height; ++y) {
            if (!readRow(read, read.rows.data())) return false;
            toGrey(read.rows.data(), grey + y * width, width);
        }
    } else {
        // Each pass fills in rows that the earlier ones began.
        for (int pass = 0; pass < read.passes; ++pass)
            for (size_t y = 0; y < read.height; ++y)
                if (!readRow(read, read.rows.data() + y * rowBytes)) return false;
        for (size_t y = 0; y < read.height; ++y) toGrey(read.rows.data() + y * rowBytes, grey + y * width, width);
    }
    return true;
}

}  // namespace

bool decode_png(const uint8_t* data, size_t size, uint64_t maxPixels, GreyImage& image, std::string& error) {
    PngRead read;
    read.data = data;
    read.size = size;
    read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &read, onError, onWarning);
    if (read.png) read.info = png_create_info_struct(read.png);
    if (!read.png || !read.info) {
        error = "cannot decode: out of memory";
        return false;
    }
    read.dataBytes = imageDataBytes(data, size);
    if (!readHeader(read)) {
        if (read.dataTooShort)
            error = "cannot decode: its image data cannot hold " + std::to_string(read.width) + " x " +
                    std::to_string(read.height) + " pixels";
        else error = "cannot decode: " + std::string(read.oddLayout ? "unexpected pixel layout" : read.reason);
        return false;
    }
    if (uint64_t(read.width) * read.height > maxPixels) {
        error = too_large(read.width, read.height, maxPixels);
        return false;
    }
    try {
        read.rows.resize(size_t(read.width) * 4 * (read.passes == 1 ? 1 : read.height));
        image.grey.assign(size_t(read.width) * read.height, 0);
    } catch (const std::bad_alloc&) {
        error = "cannot decode: out of memory for " + std::to_string(read.width) + " x " + std::to_string(read.height) +
                " pixels";
        return false;
    }
    if (!readPixels(read, image.grey.data())) {
        error = "cannot decode: " + std::string(read.reason);
        image.grey.clear();
        return false;
    }
    image.width = int32_t(read.width);
    image.height = int32_t(read.height);
    return true;
}
