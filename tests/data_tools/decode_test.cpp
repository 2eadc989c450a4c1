// tobitmap's decoding: every form of PNG and JPEG that takes its own path
// through the decoders, against grey levels worked out here from the samples
// written; the files every decoder refuses: cut short in each format, headers
// larger than their data; and the BMP, GIF and arithmetic-coded JPEG forms
// that stb and libjpeg would otherwise take too far.

#include <gtest/gtest.h>

#include <cstdio>  // before jpeglib.h, which needs FILE

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>
#include <map>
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
// `space`; progressive or not, with a scan script when one is given,
// arithmetic-coded when asked.
Bytes writeJpeg(int width, int height, int components, J_COLOR_SPACE space, const Bytes& samples, bool progressive,
                const std::vector<jpeg_scan_info>& scans = {}, bool arithmetic = false) {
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
    info.arith_code = arithmetic ? TRUE : FALSE;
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
    for (int q = 0; q < 4; ++q) middles.push_back(image.grey[size_t((q / 2 * 16 + 8) * image.width + q % 2 * 16 + 8)]);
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
        {"grey, 1 bit",
         10,
         1,
         PNG_COLOR_TYPE_GRAY,
         1,
         false,
         {{0xa0, 0xc0}},
         {},
         {},
         {255, 0, 255, 0, 0, 0, 0, 0, 255, 255}},
        {"grey, 16 bits", 2, 1, PNG_COLOR_TYPE_GRAY, 16, false, {{0x64, 0x64, 0xc8, 0xc8}}, {}, {}, {100, 200}},
        {"grey and alpha",
         2,
         1,
         PNG_COLOR_TYPE_GRAY_ALPHA,
         8,
         false,
         {{0, 128, 50, 255}},
         {},
         {},
         {expectedGrey(0, 0, 0, 128), 50}},
        {"colour", 2, 1, PNG_COLOR_TYPE_RGB, 8, false, {{255, 0, 0, 0, 0, 255}}, {}, {}, {76, 29}},
        {"colour and alpha",
         2,
         1,
         PNG_COLOR_TYPE_RGB_ALPHA,
         8,
         false,
         {{0, 0, 0, 0, 0, 255, 0, 200}},
         {},
         {},
         {255, expectedGrey(0, 255, 0, 200)}},
        {"palette, 4 bits, a transparent entry",
         4,
         1,
         PNG_COLOR_TYPE_PALETTE,
         4,
         false,
         {{0x01, 0x21}},
         {white, black, red},
         {255, 0},
         {255, 255, 76, 255}},
        {"colour, interlaced",
         9,
         9,
         PNG_COLOR_TYPE_RGB,
         8,
         true,
         {std::begin(rgbRows), std::end(rgbRows)},
         {},
         {},
         rgbGrey},
        {"grey and alpha, 16 bits, interlaced",
         9,
         9,
         PNG_COLOR_TYPE_GRAY_ALPHA,
         16,
         true,
         {std::begin(gaRows16), std::end(gaRows16)},
         {},
         {},
         gaGrey},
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
    const std::vector<Bytes> inks = {
        {255, 255, 255, 255}, {255, 255, 255, 0}, {0, 255, 255, 255}, {128, 128, 128, 255}};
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
    const size_t length = size_t(png[idat]) << 24 | size_t(png[idat + 1]) << 16 | size_t(png[idat + 2]) << 8 |
                          png[idat + 3];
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
    stbi_write_bmp_to_func(
        [](void* out, void* data, int size) {
            auto* bytes = static_cast<Bytes*>(out);
            bytes->insert(bytes->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &bmp, 64, 64, 1, grey.data());
    const std::string pgm = "P5 64 64 255\n" + std::string(grey.begin(), grey.end());
    for (const Bytes& file : {bmp, Bytes(pgm.begin(), pgm.end())}) {
        std::string error;
        EXPECT_TRUE(decoded(file, error, 4095).grey.empty());
        EXPECT_EQ(error, "image of 64 x 64 pixels is too large: at most 4095 pixels");
        EXPECT_FALSE(decoded(file, error, 4096).grey.empty()) << error;
    }
}

// ---- files cut short, and headers larger than their data -----------------

void appendTo(void* out, void* data, int size) {
    auto* bytes = static_cast<Bytes*>(out);
    bytes->insert(bytes->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

void put16(Bytes& out, uint32_t value) { out.insert(out.end(), {uint8_t(value), uint8_t(value >> 8)}); }
void put32(Bytes& out, uint32_t value) {
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

// A GIF of one frame over the whole screen, 256 grey levels, its LZW codes
// all 9 bits wide: a clear code before every 254 pixels keeps the table
// from growing, as simple encoders do. A comment of `commentBytes` may come
// before the frame.
Bytes writeGif(int width, int height, const Bytes& grey, size_t commentBytes = 0, const Bytes* lzw = nullptr) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    put16(out, uint32_t(width));
    put16(out, uint32_t(height));
    out.insert(out.end(), {0xf7, 0, 0});  // a table of 256 colours
    for (int level = 0; level < 256; ++level) out.insert(out.end(), {uint8_t(level), uint8_t(level), uint8_t(level)});
    if (commentBytes > 0) {
        out.insert(out.end(), {0x21, 0xfe});
        for (size_t left = commentBytes; left > 0;) {
            const size_t length = std::min<size_t>(left, 255);
            out.push_back(uint8_t(length));
            out.insert(out.end(), length, 'c');
            left -= length;
        }
        out.push_back(0);
    }
    out.push_back(0x2c);
    put32(out, 0);
    put16(out, uint32_t(width));
    put16(out, uint32_t(height));
    out.insert(out.end(), {0, 8});  // no colours of its own; 8-bit LZW
    Bytes codes;
    uint32_t bits = 0;
    int held = 0;
    auto code = [&](uint32_t value) {
        bits |= value << held;
        for (held += 9; held >= 8; held -= 8, bits >>= 8) codes.push_back(uint8_t(bits));
    };
    if (lzw) {
        codes = *lzw;
    } else {
        for (size_t p = 0; p < grey.size(); ++p) {
            if (p % 254 == 0) code(256);
            code(grey[p]);
        }
        code(257);
        if (held > 0) codes.push_back(uint8_t(bits));
    }
    for (size_t at = 0; at < codes.size(); at += 255) {
        const size_t length = std::min<size_t>(255, codes.size() - at);
        out.push_back(uint8_t(length));
        out.insert(out.end(), codes.begin() + long(at), codes.begin() + long(at + length));
    }
    out.insert(out.end(), {0, 0x3b});
    return out;
}

// The LZW codes of the first `coded` pixels of `grey` (8-bit literals) as
// an encoder that lets its table grow writes them: codes widen from 9 to
// 12 bits as the table fills, and a clear code starts it anew when it holds
// 4096 entries. The widths follow the decoder, which adds its entry one code
// later than the encoder does.
Bytes growingLzw(const Bytes& grey, size_t coded) {
    Bytes out;
    uint64_t bits = 0;
    int held = 0, width = 9;
    auto put = [&](uint32_t value) {
        bits |= uint64_t(value) << held;
        for (held += width; held >= 8; held -= 8, bits >>= 8) out.push_back(uint8_t(bits));
    };
    std::map<std::pair<uint32_t, uint8_t>, uint32_t> table;
    uint32_t next = 258, decoderEntries = 258;
    bool firstAfterClear = true;
    auto emit = [&](uint32_t value) {
        put(value);
        if (!firstAfterClear && ++decoderEntries == (1u << width) && width < 12) ++width;
        firstAfterClear = false;
    };
    auto clear = [&] {
        put(256);
        table.clear();
        next = decoderEntries = 258;
        width = 9;
        firstAfterClear = true;
    };
    clear();
    uint32_t prefix = grey.empty() || coded == 0 ? 0 : grey[0];
    for (size_t p = 1; p < coded; ++p) {
        const auto found = table.find({prefix, grey[p]});
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        emit(prefix);
        if (next < 4096) {
            table[{prefix, grey[p]}] = next++;
        } else {
            clear();
        }
        prefix = grey[p];
    }
    if (coded > 0) emit(prefix);
    put(257);
    if (held > 0) out.push_back(uint8_t(bits));
    return out;
}

// A BMP of 8-bit palette indices (a grey palette), its rows bottom-up, or
// top-down as a negative height says.
Bytes writePaletteBmp(int width, int height, const Bytes& grey, bool topDown = false) {
    const uint32_t stride = (uint32_t(width) + 3) / 4 * 4, offset = 14 + 40 + 1024;
    Bytes out = {'B', 'M'};
    put32(out, offset + stride * uint32_t(height));
    put32(out, 0);
    put32(out, offset);
    put32(out, 40);
    put32(out, uint32_t(width));
    put32(out, topDown ? uint32_t(-height) : uint32_t(height));
    put16(out, 1);
    put16(out, 8);
    for (int k = 0; k < 6; ++k) put32(out, 0);
    for (int level = 0; level < 256; ++level)
        out.insert(out.end(), {uint8_t(level), uint8_t(level), uint8_t(level), 0});
    for (int row = 0; row < height; ++row) {
        const int y = topDown ? row : height - 1 - row;
        out.insert(out.end(), grey.begin() + long(y * width), grey.begin() + long((y + 1) * width));
        out.insert(out.end(), stride - uint32_t(width), 0);
    }
    return out;
}

Bytes noise(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (uint8_t& byte : bytes) byte = uint8_t(random() >> 24);
    return bytes;
}

// A netpbm file: the header, then the samples as text or as bytes.
Bytes netpbm(const std::string& header, const Bytes& samples, bool text, unsigned bitmap = 0) {
    std::string out = header;
    for (const uint8_t sample : samples) {
        if (!text) out += char(sample);
        else if (bitmap) out += sample % 2 ? "1" : "0";
        else out += std::to_string(sample) + " ";
    }
    return {out.begin(), out.end()};
}

// Each format and form, 64 x 64 pixels of noise so that the pixel data is
// most of the file, cut at 10, 50, 90 and 99% of its length: none may come
// back as a picture, whose missing rows a decoder would have made up.
TEST(DecodeImage, FilesCutShortAreRefusedInEveryFormat) {
    const Bytes grey = noise(64 * 64, 1), rgb = noise(64 * 64 * 3, 2);
    std::vector<Bytes> rows;
    for (int y = 0; y < 64; ++y) rows.emplace_back(grey.begin() + y * 64, grey.begin() + (y + 1) * 64);
    Bytes bmp24, tgaRaw, tgaRunLength;
    stbi_write_bmp_to_func(appendTo, &bmp24, 64, 64, 3, rgb.data());
    stbi_write_tga_with_rle = 0;
    stbi_write_tga_to_func(appendTo, &tgaRaw, 64, 64, 1, grey.data());
    stbi_write_tga_with_rle = 1;
    stbi_write_tga_to_func(appendTo, &tgaRunLength, 64, 64, 3, rgb.data());
    const struct {
        const char* what;
        Bytes file;
        std::string error;  // that of every cut
    } forms[] = {
        {"plain PBM", netpbm("P1 64 64\n", grey, true, 1), "truncated"},
        {"plain PGM", netpbm("P2 64 64 255\n", grey, true), "truncated"},
        {"plain PPM", netpbm("P3 64 64 255\n", rgb, true), "truncated"},
        {"binary PBM", netpbm("P4 256 128\n", grey, false), "truncated"},
        {"binary PGM", netpbm("P5 64 64 255\n", grey, false), "truncated"},
        {"binary PPM", netpbm("P6 64 64 255\n", rgb, false), "truncated"},
        {"PNG", writePng({"", 64, 64, PNG_COLOR_TYPE_GRAY, 8, false, rows, {}, {}, {}}),
         "cannot decode: the file ends early"},
        {"JPEG", writeJpeg(64, 64, 3, JCS_RGB, rgb, false), "cannot decode: Premature end of JPEG file"},
        {"progressive JPEG", writeJpeg(64, 64, 3, JCS_RGB, rgb, true), "cannot decode: Premature end of JPEG file"},
        {"arithmetic-coded JPEG", writeJpeg(64, 64, 3, JCS_RGB, rgb, false, {}, true),
         "cannot decode: Premature end of JPEG file"},
        {"24-bit BMP", bmp24, "cannot decode: truncated BMP"},
        {"8-bit BMP with a palette", writePaletteBmp(64, 64, grey), "cannot decode: truncated BMP"},
        {"TGA", tgaRaw, "cannot decode: truncated TGA"},
        {"run-length TGA", tgaRunLength, "cannot decode: truncated TGA"},
        {"GIF", writeGif(64, 64, grey), "cannot decode: truncated GIF"},
    };
    for (const auto& form : forms) {
        std::string error;
        const GreyImage whole = decoded(form.file, error);
        ASSERT_EQ(error, "") << form.what;
        ASSERT_EQ(whole.grey.size(), form.what == std::string("binary PBM") ? 256u * 128 : 64u * 64) << form.what;
        for (const int percent : {10, 50, 90, 99}) {
            const Bytes cut(form.file.begin(), form.file.begin() + long(form.file.size() * size_t(percent) / 100));
            const GreyImage image = decoded(cut, error);
            EXPECT_EQ(error.rfind(form.error, 0), 0u) << form.what << " cut at " << percent << "%: " << error;
            EXPECT_TRUE(image.grey.empty()) << form.what << " cut at " << percent << "%";
        }
    }
}

// What stb would make room for first is the whole logical screen; and an
// LZW code of 12 bits stands for 4096 pixels at most.
TEST(DecodeGif, ScreenAndFrameSizesAreHeldToThePixelAndDataLimits) {
    const Bytes grey = noise(64 * 64, 3);
    // A comment of 2000 bytes before the frame makes the file larger than
    // the frame's LZW data.
    const Bytes gif = writeGif(64, 64, grey), commented = writeGif(64, 64, grey, 2000);
    auto resized = [](Bytes file, size_t at, uint32_t width, uint32_t height) {
        file[at] = uint8_t(width), file[at + 1] = uint8_t(width >> 8);
        file[at + 2] = uint8_t(height), file[at + 3] = uint8_t(height >> 8);
        return file;
    };
    const size_t screen = 6, frame = commented.size() - (gif.size() - (13 + 768 + 5));
    // A screen of 23000 x 23000 with a frame of one pixel, in 35 bytes.
    const Bytes bomb = {'G', 'I', 'F', '8', '9', 'a', 0xd8, 0x59, 0xd8, 0x59, 0,    0, 0, 0x2c, 0, 0, 0, 0,
                        1,   0,   1,   0,   0,   2,   2,    0x4c, 0x01, 0,    0x3b, 0, 0, 0,    0, 0, 0};
    const std::string beyondData = " bytes of data can hold";
    const struct {
        const char* what;
        Bytes file;
        std::string error;  // how it starts
        uint64_t maxPixels = kMaxImagePixels;
    } cases[] = {
        {"screen of 23000 x 23000 in 35 bytes", bomb,
         "cannot decode: a GIF screen of 23000 x 23000 pixels, more than its 35" + beyondData},
        {"screen over the pixel limit", gif, "image of 64 x 64 pixels is too large: at most 4095 pixels", 4095},
        {"screen of 65535 x 65535", resized(gif, screen, 65535, 65535),
         "image of 65535 x 65535 pixels is too large: at most 2147483647 pixels"},
        {"screen of 4000 x 4000 in 5 KB", resized(gif, screen, 4000, 4000),
         "cannot decode: a GIF screen of 4000 x 4000 pixels, more than its " + std::to_string(gif.size()) + beyondData},
        {"frame of 4000 x 4000 in 5 KB of data, on a screen as large",
         resized(resized(commented, screen, 4000, 4000), frame, 4000, 4000),
         "cannot decode: a GIF frame of 4000 x 4000 pixels, more than its "},
        {"frame over the pixel limit on a screen within it", resized(resized(commented, screen, 64, 1), frame, 64, 64),
         "image of 64 x 64 pixels is too large: at most 4095 pixels", 4095},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_TRUE(decoded(c.file, error, c.maxPixels).grey.empty()) << c.what;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << ": " << error;
    }
    // 3 bytes of data hold two codes of 12 bits at most.
    EXPECT_EQ(gif_most_pixels(3), 8192u);
    EXPECT_EQ(gif_most_pixels(0), 0u);
    std::string error;
    EXPECT_EQ(decoded(gif, error).grey, grey) << error;
    EXPECT_EQ(decoded(commented, error).grey, grey) << error;
}

// A frame's pixels past its end code would be made up: the codes must give
// every pixel. Codes whose table grows to 12 bits, and is cleared when full,
// count as the decoder takes them.
TEST(DecodeGif, AFrameWhoseCodesEndBeforeItsPixelsIsRefused) {
    const int width = 300, height = 300;
    Bytes grey = noise(size_t(width) * height, 7);
    // Runs among the noise make long table entries, and the code that names
    // the entry it is about to define.
    for (size_t p = 0; p < grey.size(); ++p)
        if ((p / 977) % 3 == 0) grey[p] = uint8_t(p / 5000);
    const size_t all = grey.size();
    for (const size_t coded : {all, all - 1, all / 2, all / 10}) {
        const Bytes lzw = growingLzw(grey, coded);
        std::string error;
        const GreyImage image = decoded(writeGif(width, height, grey, 0, &lzw), error);
        if (coded == all) {
            EXPECT_EQ(image.grey, grey) << error;
        } else {
            EXPECT_TRUE(image.grey.empty()) << coded;
            EXPECT_EQ(error, "cannot decode: truncated GIF (its codes end after " + std::to_string(coded) +
                                 " of its frame's " + std::to_string(all) + " pixels)");
        }
    }
    // The encoder's own table of literals only, with a clear code every 254.
    std::string error;
    EXPECT_EQ(gif_coded_pixels({}, 8, 10), 0u);
    const Bytes literals = writeGif(4, 1, {1, 2, 3, 4});
    EXPECT_EQ(decoded(literals, error).grey, (Bytes{1, 2, 3, 4})) << error;
}

TEST(DecodeBmp, ATopDownBmpIsTakenAndANegativeWidthRefused) {
    const Bytes grey = noise(5 * 3, 4);
    std::string error;
    const GreyImage bottomUp = decoded(writePaletteBmp(5, 3, grey), error);
    ASSERT_EQ(error, "");
    const GreyImage topDown = decoded(writePaletteBmp(5, 3, grey, true), error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(topDown.width, 5);
    EXPECT_EQ(topDown.height, 3);
    EXPECT_EQ(topDown.grey, grey);
    EXPECT_EQ(bottomUp.grey, grey);
    // Cut, a top-down one is refused as a bottom-up one is.
    const Bytes whole = writePaletteBmp(5, 3, grey, true);
    EXPECT_TRUE(decoded(Bytes(whole.begin(), whole.end() - 4), error).grey.empty());
    EXPECT_EQ(error.rfind("cannot decode: truncated BMP", 0), 0u) << error;
    Bytes negativeWidth = writePaletteBmp(5, 3, grey);
    const uint32_t width = uint32_t(-5);
    std::memcpy(negativeWidth.data() + 18, &width, 4);
    EXPECT_TRUE(decoded(negativeWidth, error).grey.empty());
    EXPECT_EQ(error, "cannot decode: a BMP of negative width (-5)");
}

// Arithmetic coding can give a block far less than a bit: a blank image of
// 8000 x 8000 in about a hundred bytes. Such a file is held to the most
// pixels per byte that Huffman coding can give, and refused before a row is
// decoded.
TEST(DecodeJpeg, ArithmeticCodingIsHeldToThePixelsPerByteOfHuffmanCoding) {
    const Bytes blank(64 * 64, 255);
    Bytes bomb = writeJpeg(64, 64, 1, JCS_GRAYSCALE, blank, false, {}, true);
    const size_t sof = find(bomb, "\xff\xc9");  // arithmetic, sequential
    bomb[sof + 5] = bomb[sof + 7] = 8000 >> 8;
    bomb[sof + 6] = bomb[sof + 8] = 8000 & 0xff;
    std::string error;
    EXPECT_TRUE(decoded(bomb, error).grey.empty());
    EXPECT_EQ(error, "cannot decode: an arithmetic-coded JPEG of 8000 x 8000 pixels in " + std::to_string(bomb.size()) +
                         " bytes, more than the 512 pixels per byte that Huffman coding holds at most (jpegtran makes "
                         "a Huffman-coded copy, which is taken)");
    // An arithmetic-coded photograph is decoded as a Huffman-coded one is.
    const std::vector<Bytes> colours = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {40, 160, 220}};
    for (const bool progressive : {false, true}) {
        const GreyImage image =
            decoded(writeJpeg(32, 32, 3, JCS_RGB, quadrants(colours), progressive, {}, true), error);
        ASSERT_EQ(error, "") << progressive;
        const std::vector<int> middles = quadrantMiddles(image);
        for (size_t q = 0; q < 4; ++q)
            EXPECT_NEAR(middles[q], expectedGrey(colours[q][0], colours[q][1], colours[q][2]), 3) << progressive;
    }
    // The pixel limit holds for it too.
    EXPECT_TRUE(
        decoded(writeJpeg(64, 64, 1, JCS_GRAYSCALE, noise(64 * 64, 5), false, {}, true), error, 4095).grey.empty());
    EXPECT_EQ(error, "image of 64 x 64 pixels is too large: at most 4095 pixels");
}

}  // namespace
