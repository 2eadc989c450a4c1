// tobitmap's decoding of PNG and JPEG: every form of the two formats that
// takes its own path through the decoders, against grey levels worked out
// here from the samples written, and the files they refuse.

#include <gtest/gtest.h>

#include <cstdio>  // before jpeglib.h, which needs FILE

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include "tools/convert/convert.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The grey level of a colour laid over white, worked out plainly.
uint8_t expectedGrey(double red, double green, double blue, double alpha = 255) {
    const double grey = std::round(0.299 * red + 0.587 * green + 0.114 * blue);
    return uint8_t(std::lround((grey * alpha + 255 * (255 - alpha)) / 255));
}

void appendBytes(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// A PNG of the given form; `rows` are packed as the format packs them.
struct PngForm {
    const char* what;
    int width, height, colourType, depth;
    bool interlaced;
    std::vector<Bytes> rows;
    std::vector<png_color> palette;
    Bytes transparency;
    std::vector<uint8_t> grey;  // expected
};

Bytes writePng(const PngForm& form) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, appendBytes, nullptr);
    png_set_IHDR(png, info, png_uint_32(form.width), png_uint_32(form.height), form.depth, form.colourType,
                 form.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!form.palette.empty()) png_set_PLTE(png, info, form.palette.data(), int(form.palette.size()));
    if (!form.transparency.empty())
        png_set_tRNS(png, info, form.transparency.data(), int(form.transparency.size()), nullptr);
    png_write_info(png, info);
    std::vector<png_bytep> rows;
    std::vector<Bytes> copies = form.rows;
    for (Bytes& row : copies) rows.push_back(row.data());
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A JPEG through libjpeg's encoder: `samples` has `components` per pixel in
// `space`; progressive or not, with a scan script when one is given.
Bytes writeJpeg(int width, int height, int components, J_COLOR_SPACE space, const Bytes& samples, bool progressive,
                const std::vector<jpeg_scan_info>& scans = {}) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = space;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    if (progressive) jpeg_simple_progression(&info);
    if (!scans.empty()) {
        info.scan_info = scans.data();
        info.num_scans = int(scans.size());
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + size_t(info.next_scanline) * size_t(width * components));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(buffer, buffer + size);
    free(buffer);
    return out;
}

// Four flat 16 x 16 quadrants, one colour each (`components` samples).
Bytes quadrants(const std::vector<Bytes>& colours) {
    const size_t components = colours[0].size();
    Bytes samples;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const Bytes& colour = colours[size_t((y / 16) * 2 + x / 16)];
            samples.insert(samples.end(), colour.begin(), colour.begin() + long(components));
        }
    return samples;
}

// The grey level at the middle of each quadrant, away from the edges that a
// lossy coding blurs.
std::vector<int> quadrantMiddles(const GreyImage& image) {
    std::vector<int> middles;
    for (int q = 0; q < 4; ++q)
        middles.push_back(image.grey[size_t((q / 2 * 16 + 8) * image.width + q % 2 * 16 + 8)]);
    return middles;
}

GreyImage decoded(const Bytes& bytes, std::string& error, uint64_t maxPixels = kMaxImagePixels) {
    GreyImage image;
    error.clear();
    if (!decode_image(bytes, image, error, maxPixels)) image = {};
    return image;
}

TEST(DecodePng, EveryFormAgainstItsSamples) {
    const png_color black{0, 0, 0}, white{255, 255, 255}, red{255, 0, 0};
    // 9 x 9 pixels, so that all seven passes of an interlaced file are there.
    Bytes rgbRows[9], gaRows16[9];
    std::vector<uint8_t> rgbGrey, gaGrey;
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            const uint8_t r = uint8_t(x * 28), g = uint8_t(y * 28), b = uint8_t((x * y * 7) % 256);
            rgbRows[y].insert(rgbRows[y].end(), {r, g, b});
            rgbGrey.push_back(expectedGrey(r, g, b));
            const uint8_t level = uint8_t(x * 30 + y), alpha = uint8_t(255 - y * 31);
            // 16-bit samples that are 257 times an 8-bit one scale back to it exactly.
            gaRows16[y].insert(gaRows16[y].end(), {level, level, alpha, alpha});
            gaGrey.push_back(expectedGrey(level, level, level, alpha));
        }
    const PngForm forms[] = {
        {"grey, 8 bits", 2, 2, PNG_COLOR_TYPE_GRAY, 8, false, {{0, 100}, {200, 255}}, {}, {}, {0, 100, 200, 255}},
        {"grey, 1 bit", 10, 1, PNG_COLOR_TYPE_GRAY, 1, false, {{0xa0, 0xc0}}, {}, {},
         {255, 0, 255, 0, 0, 0, 0, 0, 255, 255}},
        {"grey, 16 bits", 2, 1, PNG_COLOR_TYPE_GRAY, 16, false, {{0x64, 0x64, 0xc8, 0xc8}}, {}, {}, {100, 200}},
        {"grey and alpha", 2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {{0, 128, 50, 255}}, {}, {},
         {expectedGrey(0, 0, 0, 128), 50}},
        {"colour", 2, 1, PNG_COLOR_TYPE_RGB, 8, false, {{255, 0, 0, 0, 0, 255}}, {}, {}, {76, 29}},
        {"colour and alpha", 2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {{0, 0, 0, 0, 0, 255, 0, 200}}, {}, {},
         {255, expectedGrey(0, 255, 0, 200)}},
        {"palette, 4 bits, a transparent entry", 4, 1, PNG_COLOR_TYPE_PALETTE, 4, false, {{0x01, 0x21}},
         {white, black, red}, {255, 0}, {255, 255, 76, 255}},
        {"colour, interlaced", 9, 9, PNG_COLOR_TYPE_RGB, 8, true, {std::begin(rgbRows), std::end(rgbRows)}, {}, {},
         rgbGrey},
        {"grey and alpha, 16 bits, interlaced", 9, 9, PNG_COLOR_TYPE_GRAY_ALPHA, 16, true,
         {std::begin(gaRows16), std::end(gaRows16)}, {}, {}, gaGrey},
    };
    for (const PngForm& form : forms) {
        std::string error;
        const GreyImage image = decoded(writePng(form), error);
        ASSERT_EQ(error, "") << form.what;
        EXPECT_EQ(image.width, form.width) << form.what;
        EXPECT_EQ(image.height, form.height) << form.what;
        EXPECT_EQ(image.grey, form.grey) << form.what;
    }
}

TEST(DecodeJpeg, GreyColourProgressiveAndCmyk) {
    const std::vector<Bytes> colours = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {40, 160, 220}};
    std::vector<int> luma;
    for (const Bytes& c : colours) luma.push_back(expectedGrey(c[0], c[1], c[2]));
    // Adobe's CMYK as JPEGs store it, 255 for no ink: white, black ink,
    // cyan ink (so no red), and half of every ink.
    const std::vector<Bytes> inks = {{255, 255, 255, 255}, {255, 255, 255, 0}, {0, 255, 255, 255}, {128, 128, 128, 255}};
    const std::vector<int> inked = {255, 0, expectedGrey(0, 255, 255), expectedGrey(128, 128, 128)};
    const struct {
        const char* what;
        Bytes file;
        std::vector<int> middles;
    } cases[] = {
        {"grey", writeJpeg(32, 32, 1, JCS_GRAYSCALE, quadrants({{0}, {90}, {170}, {255}}), false), {0, 90, 170, 255}},
        {"colour", writeJpeg(32, 32, 3, JCS_RGB, quadrants(colours), false), luma},
        {"colour, progressive", writeJpeg(32, 32, 3, JCS_RGB, quadrants(colours), true), luma},
        {"CMYK", writeJpeg(32, 32, 4, JCS_CMYK, quadrants(inks), false), inked},
    };
    for (const auto& c : cases) {
        std::string error;
        const GreyImage image = decoded(c.file, error);
        ASSERT_EQ(error, "") << c.what;
        ASSERT_EQ(image.width, 32) << c.what;
        ASSERT_EQ(image.height, 32) << c.what;
        const std::vector<int> middles = quadrantMiddles(image);
        for (size_t q = 0; q < 4; ++q) EXPECT_NEAR(middles[q], c.middles[q], 3) << c.what << ", quadrant " << q;
    }
}

// Writes a chunk's CRC anew after its contents were changed.
void fixCrc(Bytes& png, size_t chunk) {
    const size_t length = size_t(png[chunk]) << 24 | size_t(png[chunk + 1]) << 16 | size_t(png[chunk + 2]) << 8 |
                          png[chunk + 3];
    const uLong crc = crc32(0, png.data() + chunk + 4, uInt(length + 4));
    for (int k = 0; k < 4; ++k) png[chunk + 8 + length + size_t(k)] = uint8_t(crc >> (24 - 8 * k));
}

// Where `what` first starts in `bytes`; the test stops when it is not there.
size_t find(const Bytes& bytes, const std::string& what) {
    const Bytes pattern(what.begin(), what.end());
    const size_t at = size_t(std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end()) - bytes.begin());
    if (at == bytes.size()) throw std::runtime_error(what + " not found");
    return at;
}

// A PNG chunk: its length, type, data and CRC.
Bytes pngChunk(const char (&type)[5], const Bytes& data) {
    Bytes chunk(12 + data.size());
    for (size_t k = 0; k < 4; ++k) {
        chunk[k] = uint8_t(data.size() >> (24 - 8 * k));
        chunk[4 + k] = uint8_t(type[k]);
    }
    std::copy(data.begin(), data.end(), chunk.begin() + 8);
    const uLong crc = crc32(0, chunk.data() + 4, uInt(data.size() + 4));
    for (size_t k = 0; k < 4; ++k) chunk[8 + data.size() + k] = uint8_t(crc >> (24 - 8 * k));
    return chunk;
}

TEST(DecodeImage, CutDamagedAndOversizedFilesAreRefusedWithTheDecodersReason) {
    const Bytes grey(64 * 64, 200);
    std::vector<Bytes> rows(64, Bytes(64, 0));
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) rows[size_t(y)][size_t(x)] = uint8_t(x * y);
    const Bytes png = writePng({"", 64, 64, PNG_COLOR_TYPE_GRAY, 8, false, rows, {}, {}, {}});
    const Bytes jpeg = writeJpeg(64, 64, 1, JCS_GRAYSCALE, grey, false);
    const Bytes progressive = writeJpeg(64, 64, 1, JCS_GRAYSCALE, grey, true);

    Bytes badCrc = png;
    const size_t idat = find(png, "IDAT") - 4;
    const size_t length = size_t(png[idat]) << 24 | size_t(png[idat + 1]) << 16 | size_t(png[idat + 2]) << 8 | png[idat + 3];
    badCrc[idat + 8 + length] ^= 0x55;  // its CRC
    // A header claiming 40000 x 40000 pixels over the same few bytes.
    Bytes hugePng = png;
    const size_t ihdr = find(png, "IHDR") - 4;
    hugePng[ihdr + 8] = hugePng[ihdr + 12] = 0;
    hugePng[ihdr + 9] = hugePng[ihdr + 13] = 0;
    hugePng[ihdr + 10] = hugePng[ihdr + 14] = 0x9c;
    hugePng[ihdr + 11] = hugePng[ihdr + 15] = 0x40;
    fixCrc(hugePng, ihdr);
    // A header of 65536 x 65537 one-bit grey pixels, 2^32 + 65536 of them,
    // over enough image data to pass for their rows: taken in 32 bits, their
    // product would be 65536.
    Bytes wrappingPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (const Bytes& chunk : {pngChunk("IHDR", {0, 1, 0, 0, 0, 1, 0, 1, 1, PNG_COLOR_TYPE_GRAY, 0, 0, 0}),
                               pngChunk("IDAT", Bytes(500000, 0)), pngChunk("IEND", {})})
        wrappingPng.insert(wrappingPng.end(), chunk.begin(), chunk.end());
    auto hugeJpeg = [](Bytes file, uint8_t sofMarker) {
        const size_t sof = find(file, std::string("\xff") + char(sofMarker));
        file[sof + 5] = file[sof + 7] = 0x9c;
        file[sof + 6] = file[sof + 8] = 0x40;
        return file;
    };
    // A progressive JPEG of more scans than a photograph has: every
    // coefficient's bits sent one at a time, 704 scans for each of three
    // components.
    std::vector<jpeg_scan_info> scans;
    for (int component = 0; component < 3; ++component)
        for (int band = 0; band < 64; ++band) {
            scans.push_back({1, {component}, band, band, 0, 10});
            for (int bit = 9; bit >= 0; --bit) scans.push_back({1, {component}, band, band, bit + 1, bit});
        }
    const Bytes manyScans = writeJpeg(8, 8, 3, JCS_RGB, Bytes(8 * 8 * 3, 90), true, scans);
    // The first component's 704 alone are within the limit.
    const Bytes fewerScans =
        writeJpeg(8, 8, 1, JCS_GRAYSCALE, Bytes(8 * 8, 90), true, {scans.begin(), scans.begin() + 704});

    const struct {
        const char* what;
        Bytes file;
        std::string error;
        uint64_t maxPixels = kMaxImagePixels;
    } cases[] = {
        {"PNG cut short", Bytes(png.begin(), png.begin() + long(png.size() / 2)), "cannot decode: the file ends early"},
        {"PNG with a damaged data chunk", badCrc, "cannot decode: IDAT: CRC error"},
        {"PNG header of 40000 x 40000", hugePng, "cannot decode: its image data cannot hold 40000 x 40000 pixels"},
        {"PNG header of 65536 x 65537", wrappingPng,
         "image of 65536 x 65537 pixels is too large: at most 2147483647 pixels"},
        {"JPEG cut short", Bytes(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 2)),
         "cannot decode: Premature end of JPEG file"},
        {"progressive JPEG cut short", Bytes(progressive.begin(), progressive.begin() + long(progressive.size() / 2)),
         "cannot decode: Premature end of JPEG file"},
        {"JPEG header of 40000 x 40000", hugeJpeg(jpeg, 0xc0),
         "cannot decode: Corrupt JPEG data: premature end of data segment"},
        {"progressive JPEG header of 40000 x 40000", hugeJpeg(progressive, 0xc2),
         "cannot decode: its data cannot hold 40000 x 40000 pixels"},
        {"JPEG of 2112 scans", manyScans, "cannot decode: more than 1000 scans"},
        {"PNG over the limit", png, "image of 64 x 64 pixels is too large: at most 4095 pixels", 4095},
        {"JPEG over the limit", jpeg, "image of 64 x 64 pixels is too large: at most 4095 pixels", 4095},
    };
    for (const auto& c : cases) {
        std::string error;
        const GreyImage image = decoded(c.file, error, c.maxPixels);
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_TRUE(image.grey.empty()) << c.what;
    }
    // The untouched files, and the limit when they are at it.
    for (const Bytes* file : {&png, &jpeg, &progressive, &fewerScans}) {
        std::string error;
        EXPECT_FALSE(decoded(*file, error, file == &fewerScans ? 64 : 4096).grey.empty()) << error;
    }
    // BMP and netpbm, the other decoders, keep the limit too.
    Bytes bmp;
    stbi_write_bmp_to_func([](void* out, void* data, int size) {
        auto* bytes = static_cast<Bytes*>(out);
        bytes->insert(bytes->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    }, &bmp, 64, 64, 1, grey.data());
    const std::string pgm = "P5 64 64 255\n" + std::string(grey.begin(), grey.end());
    for (const Bytes& file : {bmp, Bytes(pgm.begin(), pgm.end())}) {
        std::string error;
        EXPECT_TRUE(decoded(file, error, 4095).grey.empty());
        EXPECT_EQ(error, "image of 64 x 64 pixels is too large: at most 4095 pixels");
        EXPECT_FALSE(decoded(file, error, 4096).grey.empty()) << error;
    }
}

}  // namespace
