#include "image/image.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/stat.h>

ImageMatrix imgIn = nullptr;
ImageMatrix imgOut = nullptr;
int32_t width = 0;
int32_t height = 0;
int32_t numObjects = 0;
int32_t lastLabel = 0;
int32_t numLabelProv = 0;

ImageMatrix allocate_image(int32_t rows, int32_t cols) {
    if (rows <= 0 || cols < 0) return nullptr;
    auto image = static_cast<ImageMatrix>(std::malloc(sizeof(int32_t*) * static_cast<size_t>(rows)));
    if (!image) return nullptr;
    const size_t cells = static_cast<size_t>(rows) * static_cast<size_t>(cols);
    image[0] = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * (cells ? cells : 1)));
    if (!image[0]) {
        std::free(image);
        return nullptr;
    }
    for (int32_t row = 1; row < rows; ++row) image[row] = image[row - 1] + cols;
    return image;
}

void free_image(ImageMatrix image) {
    if (!image) return;
    std::free(image[0]);
    std::free(image);
}

namespace {

constexpr int kLineBuffer = 10000;  // one header read takes at most 9999 characters

ReadResult refuse(std::string reason) { return {false, std::move(reason)}; }

bool isBlank(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// One "%d" conversion: skips white space, then an optional sign and digits.
// Unlike sscanf it reports values outside int32 instead of overflowing.
enum class Number { Read, Missing, OutOfRange };

Number scanInt(const char*& cursor, int32_t& value, std::string& text) {
    const char* p = cursor;
    while (isBlank(*p)) ++p;
    const char* start = p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return Number::Missing;
    int64_t magnitude = 0;
    bool overflow = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (!overflow) {
            magnitude = magnitude * 10 + (*p - '0');
            overflow = magnitude > int64_t{INT32_MAX} + 1;
        }
    }
    text.assign(start, std::min<size_t>(static_cast<size_t>(p - start), 24));
    if (static_cast<size_t>(p - start) > 24) text += "...";
    cursor = p;
    const int64_t signedValue = negative ? -magnitude : magnitude;
    if (overflow || signedValue > INT32_MAX || signedValue < INT32_MIN) return Number::OutOfRange;
    value = static_cast<int32_t>(signedValue);
    return Number::Read;
}

// The width and height as "%d %d" reads them from a dimension line.
ReadResult scanSize(const char* line, int32_t& cols, int32_t& rows) {
    std::string text;
    switch (scanInt(line, cols, text)) {
    case Number::Missing: return refuse("no image size in the header");
    case Number::OutOfRange: return refuse("image width " + text + " is out of range");
    case Number::Read: break;
    }
    switch (scanInt(line, rows, text)) {
    case Number::Missing: return refuse("no image height in the header");
    case Number::OutOfRange: return refuse("image height " + text + " is out of range");
    case Number::Read: break;
    }
    if (cols < 2 || rows < 2)
        return refuse("image size " + std::to_string(cols) + " x " + std::to_string(rows) +
                      " is too small: both sides must be at least 2");
    return {};
}

std::string streamError(FILE* stream, const char* what) {
    return ferror(stream) && errno ? std::string(what) + ": " + std::strerror(errno) : what;
}

// Header lines as fgets reads them into the 10000-byte line buffer.
ReadResult readHeader(FILE* stream, int32_t& cols, int32_t& rows) {
    char line[kLineBuffer];
    errno = 0;
    if (!std::fgets(line, kLineBuffer, stream))
        return refuse(ferror(stream) ? streamError(stream, "cannot read") : "empty file");

    // The first two characters hold the magic word, which is not checked;
    // the size may follow on the same line.
    const size_t length = std::strlen(line);
    const char* rest = line + (length < 2 ? length : 2);
    const char* word = rest;
    while (isBlank(*word)) ++word;
    if (*word != '\0' && *word != '#') return scanSize(rest, cols, rows);

    do {
        errno = 0;
        if (!std::fgets(line, kLineBuffer, stream))
            return refuse(ferror(stream) ? streamError(stream, "cannot read")
                                         : "no image size in the header");
    } while (line[0] == '#');
    return scanSize(line, cols, rows);
}

// Stores one pixel per '0'/'1' byte until `count` pixels are stored; every
// other byte is skipped. Returns the number stored and adds the '1's to `ones`.
size_t decodePixels(const unsigned char* bytes, size_t size, int32_t* pixels, size_t count,
                    int64_t& ones) {
    size_t stored = 0;
    int64_t set = 0;
    const unsigned char* end = bytes + size;
    for (const unsigned char* p = bytes; p < end && stored < count; ++p) {
        // Written unconditionally and kept only when the byte is a pixel:
        // separators cost no branch. `stored` < `count` keeps it in bounds.
        const uint32_t value = static_cast<uint32_t>(*p) - '0';
        const bool isPixel = value <= 1;
        pixels[stored] = static_cast<int32_t>(value);
        stored += isPixel;
        set += isPixel & value;
    }
    ones = set;
    return stored;
}

size_t countPixels(const unsigned char* bytes, size_t size) {
    size_t found = 0;
    for (size_t k = 0; k < size; ++k) found += static_cast<unsigned char>(bytes[k] - '0') <= 1;
    return found;
}

void clearFrame(ImageMatrix image, int32_t rows, int32_t cols) {
    const size_t twoRows = 2 * static_cast<size_t>(cols) * sizeof(int32_t);
    std::memset(image[0], 0, twoRows);
    std::memset(image[rows - 2], 0, twoRows);
    for (int32_t row = 2; row < rows - 2; ++row) {
        image[row][0] = image[row][1] = 0;
        image[row][cols - 2] = image[row][cols - 1] = 0;
    }
}

}  // namespace

ReadResult read_image(FILE* stream) {
    // Only a regular file has a length to read the pixel data by.
    struct stat info;
    if (fstat(fileno(stream), &info) != 0) return refuse(std::string("cannot read: ") + std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return refuse("not a regular file");
    errno = 0;
    if (fseeko(stream, 0, SEEK_END) != 0) return refuse(streamError(stream, "cannot seek"));
    const off_t fileLength = ftello(stream);
    if (fileLength < 0 || fseeko(stream, 0, SEEK_SET) != 0)
        return refuse(std::string("cannot seek: ") + std::strerror(errno));

    int32_t cols = 0, rows = 0;
    if (ReadResult header = readHeader(stream, cols, rows); !header) return header;

    const int64_t expected = int64_t{cols} * rows;
    if (expected > INT32_MAX)
        return refuse("image size " + std::to_string(cols) + " x " + std::to_string(rows) +
                      " is too large: at most " + std::to_string(INT32_MAX) + " pixels");

    const off_t dataStart = ftello(stream);
    const size_t remaining =
        dataStart >= 0 && fileLength > dataStart ? static_cast<size_t>(fileLength - dataStart) : 0;
    std::unique_ptr<unsigned char, decltype(&std::free)> data(
        static_cast<unsigned char*>(std::malloc(remaining ? remaining : 1)), &std::free);
    if (!data) return refuse("out of memory");
    const size_t got = remaining ? std::fread(data.get(), 1, remaining, stream) : 0;
    if (got < remaining && ferror(stream)) return refuse(streamError(stream, "cannot read"));

    auto truncated = [&](size_t found) {
        return refuse("truncated pixel data: " + std::to_string(expected) + " pixels expected, " +
                      std::to_string(found) + " found");
    };
    // Every pixel takes at least one byte, so a short file is refused before
    // the image is allocated: allocations stay bounded by the file's size.
    if (got < static_cast<size_t>(expected)) return truncated(countPixels(data.get(), got));

    ImageMatrix image = allocate_image(rows, cols);
    if (!image) return refuse("out of memory");
    int64_t ones = 0;
    const size_t stored = decodePixels(data.get(), got, image[0], static_cast<size_t>(expected), ones);
    if (stored < static_cast<size_t>(expected)) {
        free_image(image);
        return truncated(stored);
    }
    clearFrame(image, rows, cols);

    imgIn = image;
    width = cols;
    height = rows;
    numObjects = static_cast<int32_t>(ones);
    return {};
}
