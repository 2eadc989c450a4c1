#include "tools/convert/convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <stb_image.h>

#include "tools/convert/decoders.h"

namespace {

bool isSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

struct NetpbmReader {
    const std::vector<uint8_t>& bytes;
    size_t at = 2;

    void skipSpaceAndComments() {
        for (;;) {
            while (at < bytes.size() && isSpace(bytes[at])) ++at;
            if (at < bytes.size() && bytes[at] == '#') {
                while (at < bytes.size() && bytes[at] != '\n') ++at;
                continue;
            }
            return;
        }
    }
    bool number(uint64_t& value, uint64_t limit) {
        skipSpaceAndComments();
        if (at >= bytes.size() || bytes[at] < '0' || bytes[at] > '9') return false;
        value = 0;
        while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
            value = value * 10 + uint64_t(bytes[at++] - '0');
            if (value > limit) return false;
        }
        return true;
    }
};

// What a netpbm header says: the form (P1 to P6) and the samples' layout.
struct NetpbmHeader {
    char kind = '1';
    uint64_t width = 0, height = 0, maxval = 1;
    bool bitmap = true;  // P1 or P4: one bit per pixel, 1 black
    bool plain = true;   // P1 to P3: samples as text
    int channels = 1;    // 3 for the colour forms P3 and P6
    size_t pixels() const { return size_t(width * height); }
};

// The width, the height and, but for bitmaps, the maxval, after the magic
// word; false with `error` set when one is missing or the image is larger
// than `maxPixels`.
bool readNetpbmHeader(NetpbmReader& in, NetpbmHeader& header, std::string& error, uint64_t maxPixels) {
    header.kind = char(in.bytes[1]);
    if (!in.number(header.width, 1u << 20) || !in.number(header.height, 1u << 20) || header.width == 0 ||
        header.height == 0) {
        error = "bad netpbm header: width and height expected";
        return false;
    }
    if (header.width * header.height > maxPixels) {
        error = too_large(header.width, header.height, maxPixels);
        return false;
    }
    header.bitmap = header.kind == '1' || header.kind == '4';
    header.channels = (header.kind == '3' || header.kind == '6') ? 3 : 1;
    if (!header.bitmap && (!in.number(header.maxval, 65535) || header.maxval == 0)) {
        error = "bad netpbm header: maxval from 1 to 65535 expected";
        return false;
    }
    header.plain = header.kind <= '3';
    return true;
}

// Whether the bytes left can hold the pixel data: every sample of a plain
// file takes at least one byte, and a binary file's take a known number, so
// a file too short for its size is refused before room is made for the image.
bool pixelDataFits(const NetpbmReader& in, const NetpbmHeader& header) {
    const size_t left = in.bytes.size() - in.at;
    const size_t least = header.plain    ? header.pixels() * size_t(header.channels)
                         : header.bitmap ? (size_t(header.width) + 7) / 8 * size_t(header.height)
                                         : header.pixels() * size_t(header.channels) * (header.maxval > 255 ? 2 : 1);
    return left >= least;
}

// A pixel's grey level from its samples, scaled from 0..maxval to 0..255;
// colour by its luma.
uint8_t greyLevel(const uint64_t* sample, const NetpbmHeader& header) {
    double value = double(sample[0]);
    if (header.channels == 3) value = 0.299 * double(sample[0]) + 0.587 * double(sample[1]) + 0.114 * double(sample[2]);
    return uint8_t(std::lround(value * 255.0 / double(header.maxval)));
}

// P1 to P3: the samples as text.
bool readPlainPixels(NetpbmReader& in, const NetpbmHeader& header, GreyImage& image, std::string& error) {
    const std::vector<uint8_t>& bytes = in.bytes;
    for (size_t p = 0; p < header.pixels(); ++p) {
        uint64_t sample[3];
        for (int c = 0; c < header.channels; ++c) {
            if (header.bitmap) {
                // Plain bitmap digits need no separator between them.
                in.skipSpaceAndComments();
                if (in.at >= bytes.size() || (bytes[in.at] != '0' && bytes[in.at] != '1')) {
                    error = "truncated or bad pixel data at pixel " + std::to_string(p);
                    return false;
                }
                sample[c] = bytes[in.at++] == '1' ? 0 : 1;  // 1 is black
            } else if (!in.number(sample[c], header.maxval)) {
                error = "truncated or bad pixel data at pixel " + std::to_string(p);
                return false;
            }
        }
        image.grey[p] = greyLevel(sample, header);
    }
    return true;
}

// P4: rows of bits, each row padded to whole bytes, 1 black.
bool readRawBitmap(const uint8_t* data, size_t available, const NetpbmHeader& header, GreyImage& image,
                   std::string& error) {
    const size_t rowBytes = (size_t(header.width) + 7) / 8;
    if (available < rowBytes * size_t(header.height)) {
        error = "truncated pixel data";
        return false;
    }
    for (size_t row = 0; row < header.height; ++row)
        for (size_t col = 0; col < header.width; ++col) {
            const bool black = (data[row * rowBytes + col / 8] >> (7 - col % 8)) & 1;
            image.grey[row * size_t(header.width) + col] = black ? 0 : 255;
        }
    return true;
}

// P5 and P6: samples of one byte, or two (most significant first) when the
// maxval is above 255; a sample above the maxval counts as the maxval.
bool readRawSamples(const uint8_t* data, size_t available, const NetpbmHeader& header, GreyImage& image,
                    std::string& error) {
    const size_t sampleBytes = header.maxval > 255 ? 2 : 1;
    const size_t channels = size_t(header.channels);
    if (available < header.pixels() * channels * sampleBytes) {
        error = "truncated pixel data";
        return false;
    }
    for (size_t p = 0; p < header.pixels(); ++p) {
        uint64_t sample[3];
        for (size_t c = 0; c < channels; ++c) {
            const uint8_t* s = data + (p * channels + c) * sampleBytes;
            sample[c] = sampleBytes == 2 ? uint64_t(s[0]) << 8 | s[1] : s[0];
            if (sample[c] > header.maxval) sample[c] = header.maxval;
        }
        image.grey[p] = greyLevel(sample, header);
    }
    return true;
}

bool decodeNetpbm(const std::vector<uint8_t>& bytes, GreyImage& image, std::string& error, uint64_t maxPixels) {
    NetpbmReader in{bytes};
    NetpbmHeader header;
    if (!readNetpbmHeader(in, header, error, maxPixels)) return false;
    if (!pixelDataFits(in, header)) {
        error = "truncated pixel data";
        return false;
    }
    image.width = int32_t(header.width);
    image.height = int32_t(header.height);
    image.grey.assign(header.pixels(), 0);
    if (header.plain) return readPlainPixels(in, header, image, error);
    // Binary forms: exactly one white-space byte after the header.
    if (in.at >= bytes.size() || !isSpace(bytes[in.at])) {
        error = "bad netpbm header";
        return false;
    }
    ++in.at;
    const uint8_t* data = bytes.data() + in.at;
    const size_t available = bytes.size() - in.at;
    return header.bitmap ? readRawBitmap(data, available, header, image, error)
                         : readRawSamples(data, available, header, image, error);
}

// The file's bytes as stb reads them through its callbacks. From memory
// stb reads a file cut short as if zeros followed and makes up the pixels
// they stand for; here a read that finds nothing left, or a skip past the
// end, is noted: the pixels needed more than the file holds.
struct WatchedBytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool pastEnd = false;
};

int readWatched(void* user, char* out, int wanted) {
    auto& file = *static_cast<WatchedBytes*>(user);
    if (file.at >= file.size) {
        file.pastEnd = true;
        return 0;
    }
    const size_t given = std::min(size_t(wanted), file.size - file.at);
    std::memcpy(out, file.data + file.at, given);
    file.at += given;
    return int(given);
}

void skipWatched(void* user, int count) {
    auto& file = *static_cast<WatchedBytes*>(user);
    if (count <= 0) return;
    if (size_t(count) > file.size - file.at) {
        file.pastEnd = true;
        file.at = file.size;
        return;
    }
    file.at += size_t(count);
}

int atEndOfWatched(void* user) {
    const auto& file = *static_cast<WatchedBytes*>(user);
    return file.at >= file.size;
}

// The name of the format stb takes the file for, by its signature: TGA has none.
const char* stbFormat(const uint8_t* data, size_t size) {
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return "BMP";
    if (size >= 4 && std::memcmp(data, "GIF8", 4) == 0) return "GIF";
    return "TGA";
}

}  // namespace

bool tga_pixels_fit(const uint8_t* data, size_t size) {
    auto starts = [&](const char* magic, size_t length) {
        return size >= length && std::equal(data, data + length, reinterpret_cast<const uint8_t*>(magic));
    };
    // The formats with a signature that stb tries before TGA.
    if (starts("\x89PNG", 4) || starts("\xFF\xD8", 2) || starts("GIF8", 4) || starts("BM", 2) || starts("8BPS", 4) ||
        starts("#?", 2) || starts("\x53\x80\xF6\x34", 4) || starts("P5", 2) || starts("P6", 2))
        return true;
    // stb reads a header cut short as zeros.
    auto byte = [&](size_t k) { return uint64_t(k < size ? data[k] : 0); };
    const uint64_t type = byte(2);
    const bool runLength = type == 9 || type == 10 || type == 11;
    if (!runLength && type != 1 && type != 2 && type != 3) return true;
    const uint64_t colourMapEntries = byte(5) | byte(6) << 8;
    const uint64_t colourMapBytes = byte(1) ? colourMapEntries * ((byte(7) + 7) / 8) : 0;
    const uint64_t pixels = (byte(12) | byte(13) << 8) * (byte(14) | byte(15) << 8);
    const uint64_t pixelBytes = std::max<uint64_t>((byte(16) + 7) / 8, 1);
    // A run-length packet: one header byte and one pixel for up to 128 pixels.
    const uint64_t leastData = runLength ? (pixels + 127) / 128 * (1 + pixelBytes) : pixels * pixelBytes;
    return 18 + byte(0) + colourMapBytes + leastData <= size;
}

bool bmp_pixels_fit(const uint8_t* data, size_t size) {
    if (size < 2 || data[0] != 'B' || data[1] != 'M') return true;  // not a BMP
    auto byte = [&](size_t k) { return uint64_t(k < size ? data[k] : 0); };
    auto u16 = [&](size_t k) { return byte(k) | byte(k + 1) << 8; };
    auto u32 = [&](size_t k) { return u16(k) | u16(k + 2) << 16; };
    const uint64_t headerSize = u32(14);
    uint64_t cols = 0, rows = 0, bits = 0;
    if (headerSize == 12) {
        cols = u16(18), rows = u16(20), bits = u16(24);
    } else {
        const uint64_t compression = u32(30);
        if (compression == 1 || compression == 2) return true;  // run-length rows: stb refuses them itself
        cols = u32(18), rows = u32(22), bits = u16(28);
        if (rows >= uint64_t{1} << 31) rows = (uint64_t{1} << 32) - rows;  // a negative height: rows top-down
        if (cols >= uint64_t{1} << 31) return true;                        // a negative width: refused by its caller
    }
    // Every row is padded to four bytes; the rows start where the file
    // header says (after the palette, when there is one), as stb takes them.
    const uint64_t stride = (cols * std::max<uint64_t>(bits, 1) + 31) / 32 * 4;
    const uint64_t rowsStart = std::max<uint64_t>(14 + headerSize, u32(10));
    return rowsStart + rows * stride <= size;
}

uint64_t gif_most_pixels(uint64_t dataBytes) {
    // A code of w bits (w at most 12) stands for fewer than 2^w pixels: the
    // table entry it names grew by one pixel per code before it. So a bit
    // of LZW data gives at most 4096 / 12 pixels.
    return (dataBytes * 8 * 4096 + 11) / 12;
}

uint64_t gif_coded_pixels(const std::vector<uint8_t>& lzw, int minCodeSize, uint64_t enough) {
    if (minCodeSize < 0 || minCodeSize > 12) return 0;
    // Only the length of each table entry matters: a literal stands for one
    // pixel, every later entry for one more than the code before it.
    constexpr uint32_t kMostCodes = 8192;
    const uint32_t clear = 1u << minCodeSize, end = clear + 1;
    std::vector<uint32_t> length(kMostCodes + 1, 0);
    for (uint32_t k = 0; k < clear; ++k) length[k] = 1;
    int codeSize = minCodeSize + 1;
    uint32_t avail = clear + 2;
    int64_t previous = -1;
    uint64_t pixels = 0, bits = 0;
    int held = 0;
    for (size_t at = 0;;) {
        while (held < codeSize && at < lzw.size()) {
            bits |= uint64_t(lzw[at++]) << held;
            held += 8;
        }
        if (held < codeSize) return pixels;  // the data ends before an end code
        const uint32_t code = uint32_t(bits & ((uint64_t{1} << codeSize) - 1));
        bits >>= codeSize;
        held -= codeSize;
        if (code == clear) {
            codeSize = minCodeSize + 1;
            avail = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end || code > avail) return pixels;  // the end, or a code stb refuses
        if (previous >= 0) {
            if (avail >= kMostCodes) return pixels;
            length[avail++] = length[size_t(previous)] + 1;
        } else if (code == avail) {
            return pixels;
        }
        pixels += length[code];
        if (pixels >= enough) return pixels;
        if ((avail & ((1u << codeSize) - 1)) == 0 && avail <= 0x0FFF) ++codeSize;
        previous = code;
    }
}

bool gif_sizes_fit(const uint8_t* data, size_t size, uint64_t maxPixels, std::string& error) {
    if (size < 13 || std::memcmp(data, "GIF8", 4) != 0) return true;  // not a GIF, or stb finds it cut
    auto u16 = [&](size_t k) { return uint64_t(data[k]) | uint64_t(data[k + 1]) << 8; };
    // A table of 2^(n+1) colours of 3 bytes, when the flags' top bit says so.
    auto colourTable = [](uint8_t flags) { return flags & 0x80 ? size_t(3) << ((flags & 7) + 1) : 0; };
    auto fits = [&](const char* what, uint64_t width, uint64_t height, uint64_t dataBytes) {
        if (width * height > maxPixels) {
            error = too_large(width, height, maxPixels);
            return false;
        }
        if (width * height > gif_most_pixels(dataBytes)) {
            error = "cannot decode: a GIF " + std::string(what) + " of " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels, more than its " + std::to_string(dataBytes) +
                    " bytes of data can hold";
            return false;
        }
        return true;
    };
    // stb's picture is the whole logical screen, the first frame drawn on it.
    if (!fits("screen", u16(6), u16(8), size)) return false;
    size_t at = 13 + colourTable(data[10]);
    // Extensions before the first frame are skipped, sub-block by sub-block.
    auto skipSubBlocks = [&](std::vector<uint8_t>* joined) {
        while (at < size && data[at] != 0) {
            const size_t length = data[at];
            if (joined) joined->insert(joined->end(), data + at + 1, data + std::min(size, at + 1 + length));
            at += 1 + length;
        }
        ++at;
    };
    while (at < size && data[at] == 0x21) {
        at += 2;
        skipSubBlocks(nullptr);
    }
    if (at + 10 > size || data[at] != 0x2C) return true;  // no frame: stb says so
    const uint64_t width = u16(at + 5), height = u16(at + 7);
    at += 10 + colourTable(data[at + 9]);  // the descriptor and its colours
    if (at >= size) return true;           // cut short: stb says so
    const int minCodeSize = data[at++];
    std::vector<uint8_t> lzw;
    skipSubBlocks(&lzw);
    if (!fits("frame", width, height, lzw.size())) return false;
    const uint64_t coded = gif_coded_pixels(lzw, minCodeSize, width * height);
    if (coded < width * height) {
        error = "cannot decode: truncated GIF (its codes end after " + std::to_string(coded) + " of its frame's " +
                std::to_string(width * height) + " pixels)";
        return false;
    }
    return true;
}

std::string too_large(uint64_t width, uint64_t height, uint64_t maxPixels) {
    return "image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is too large: at most " +
           std::to_string(maxPixels) + " pixels";
}

bool decode_image(const std::vector<uint8_t>& bytes, GreyImage& image, std::string& error, uint64_t maxPixels) {
    const uint8_t* data = bytes.data();
    const size_t size = bytes.size();
    if (size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6')
        return decodeNetpbm(bytes, image, error, maxPixels);
    static const uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size >= 8 && std::equal(pngSignature, pngSignature + 8, data))
        return decode_png(data, size, maxPixels, image, error);
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) return decode_jpeg(data, size, maxPixels, image, error);

    // BMP, GIF and TGA, which stb decodes.
    if (!bmp_pixels_fit(data, size)) {
        error = "cannot decode: truncated BMP (its rows cannot fit in the file)";
        return false;
    }
    if (!tga_pixels_fit(data, size)) {
        error = "cannot decode: truncated TGA (its pixels cannot fit in the file)";
        return false;
    }
    if (!gif_sizes_fit(data, size, maxPixels, error)) return false;
    if (size > size_t(INT32_MAX)) {
        error = "file too large";
        return false;
    }
    const char* format = stbFormat(data, size);
    int w = 0, h = 0, channels = 0;
    if (stbi_info_from_memory(data, int(size), &w, &h, &channels)) {
        // stb gives a top-down BMP's height as it is stored, negative.
        const bool bmp = std::strcmp(format, "BMP") == 0;
        if (bmp && w < 0) {
            error = "cannot decode: a BMP of negative width (" + std::to_string(w) + ")";
            return false;
        }
        const uint64_t rows = bmp && h < 0 ? uint64_t(-int64_t(h)) : uint64_t(h);
        if (uint64_t(w) * rows > maxPixels) {
            error = too_large(uint64_t(w), rows, maxPixels);
            return false;
        }
    }
    WatchedBytes watched{data, size};
    const stbi_io_callbacks callbacks{readWatched, skipWatched, atEndOfWatched};
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_callbacks(&callbacks, &watched, &w, &h, &channels, 2), stbi_image_free);
    if (watched.pastEnd) {
        error = std::string("cannot decode: truncated ") + format + " (its data ends before its pixels do)";
        return false;
    }
    if (!pixels) {
        const char* reason = stbi_failure_reason();  // null when stb gives none
        error = std::string("cannot decode: ") + (reason ? reason : "corrupt or unsupported image");
        return false;
    }
    if (w < 1 || h < 1) {  // stb gives BMPs a zero side without complaint
        error = "cannot decode: an image without pixels (" + std::to_string(w) + " x " + std::to_string(h) + ")";
        return false;
    }
    image.width = w;
    image.height = h;
    image.grey.resize(size_t(w) * size_t(h));
    for (size_t p = 0; p < image.grey.size(); ++p)
        image.grey[p] = over_white(pixels.get()[2 * p], pixels.get()[2 * p + 1]);
    return true;
}

int otsu_threshold(const std::array<uint64_t, 256>& histogram) {
    double total = 0, sumAll = 0;
    for (int t = 0; t < 256; ++t) {
        total += double(histogram[size_t(t)]);
        sumAll += double(t) * double(histogram[size_t(t)]);
    }
    int best = 127;
    double bestVariance = 0;
    double below = 0, sumBelow = 0;
    for (int t = 0; t < 255; ++t) {
        below += double(histogram[size_t(t)]);
        sumBelow += double(t) * double(histogram[size_t(t)]);
        const double above = total - below;
        if (below == 0 || above == 0) continue;
        const double meanBelow = sumBelow / below, meanAbove = (sumAll - sumBelow) / above;
        const double variance = below * above * (meanBelow - meanAbove) * (meanBelow - meanAbove);
        if (variance > bestVariance * (1 + 1e-12)) {
            bestVariance = variance;
            best = t;
        }
    }
    return best;
}

Bitmap binarise(const GreyImage& image, int threshold, Foreground foreground) {
    Bitmap bitmap(image.width, image.height);
    const bool darkIsForeground = foreground == Foreground::dark;
    for (size_t p = 0; p < image.grey.size(); ++p)
        bitmap.pixels[p] = uint8_t((image.grey[p] <= threshold) == darkIsForeground);
    return bitmap;
}
