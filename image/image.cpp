#include "image/image.h"
#include "image/memory.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <sys/stat.h>

ImageMatrix imgIn = nullptr;
ImageMatrix imgOut = nullptr;
int32_t width = 0;
int32_t height = 0;
int32_t numObjects = 0;
int32_t lastLabel = 0;
int32_t numLabelProv = 0;

namespace {

int32_t* allocate_block(size_t cells) {
    return static_cast<int32_t*>(allocate_pages(sizeof(int32_t) * (cells ? cells : 1)));
}

}  // namespace

ImageMatrix allocate_image(int32_t rows, int32_t cols) {
    if (rows <= 0 || cols < 0) return nullptr;
    auto image = static_cast<ImageMatrix>(std::malloc(sizeof(int32_t*) * static_cast<size_t>(rows)));
    if (!image) return nullptr;
    image[0] = allocate_block(static_cast<size_t>(rows) * static_cast<size_t>(cols));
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

// Decodes pixel bytes into a block, one '0'/'1' byte per pixel in order,
// skipping every other byte, until the block is full. Fed in chunks.
class PixelDecoder {
public:
    PixelDecoder(int32_t* pixels, size_t count) : pixels_(pixels), count_(count) {}

    void feed(const unsigned char* p, size_t size) {
        const unsigned char* end = p + size;
#ifdef __SSE2__
        // Sixteen bytes that are all pixels, the common case, go in one step.
        const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1), digit0 = _mm_set1_epi8('0');
        while (end - p >= 16 && count_ - stored_ >= 16) {
            const __m128i value = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), digit0);
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(value, one), one)) != 0xFFFF) {
                scalar(p, p + 16);
                p += 16;
                continue;
            }
            const __m128i low = _mm_unpacklo_epi8(value, zero), high = _mm_unpackhi_epi8(value, zero);
            __m128i* out = reinterpret_cast<__m128i*>(pixels_ + stored_);
            _mm_storeu_si128(out, _mm_unpacklo_epi16(low, zero));
            _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(low, zero));
            _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(high, zero));
            _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(high, zero));
            const __m128i sums = _mm_sad_epu8(value, zero);  // the '1's of each half
            ones_ += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
            stored_ += 16;
            p += 16;
        }
#endif
        scalar(p, end);
    }

    bool full() const { return stored_ == count_; }
    size_t stored() const { return stored_; }
    int64_t ones() const { return ones_; }

private:
    void scalar(const unsigned char* p, const unsigned char* end) {
        for (; p < end && stored_ < count_; ++p) {
            // Written unconditionally and kept only when the byte is a pixel:
            // separators cost no branch. stored_ < count_ keeps it in bounds.
            const uint32_t value = static_cast<uint32_t>(*p) - '0';
            const bool isPixel = value <= 1;
            pixels_[stored_] = static_cast<int32_t>(value);
            stored_ += isPixel;
            ones_ += isPixel & value;
        }
    }

    int32_t* pixels_;
    size_t count_;
    size_t stored_ = 0;
    int64_t ones_ = 0;
};

// Reads at most `limit` bytes in chunks and hands each to `use`, which
// returns false to stop. False when the stream fails.
template <class Use>
bool readChunks(FILE* stream, size_t limit, Use&& use) {
    constexpr size_t kChunk = size_t{1} << 20;
    std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[kChunk]);
    if (!chunk) return false;
    while (limit > 0) {
        const size_t got = std::fread(chunk.get(), 1, std::min(limit, kChunk), stream);
        if (got == 0) break;
        limit -= got;
        if (!use(chunk.get(), got)) break;
    }
    return !ferror(stream);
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
    auto truncated = [&](size_t found) {
        return refuse("truncated pixel data: " + std::to_string(expected) + " pixels expected, " +
                      std::to_string(found) + " found");
    };

    // Every pixel takes at least one byte, so a short file is refused before
    // the image is allocated: allocations stay bounded by the file's size.
    if (remaining < static_cast<size_t>(expected)) {
        size_t found = 0;
        const bool readOk = readChunks(stream, remaining, [&](const unsigned char* bytes, size_t size) {
            for (size_t k = 0; k < size; ++k) found += static_cast<unsigned char>(bytes[k] - '0') <= 1;
            return true;
        });
        return readOk ? truncated(found) : refuse(streamError(stream, "cannot read"));
    }

    ImageMatrix image = allocate_image(rows, cols);
    if (!image) return refuse("out of memory");
    PixelDecoder decoder(image[0], static_cast<size_t>(expected));
    const bool readOk = readChunks(stream, remaining, [&](const unsigned char* bytes, size_t size) {
        decoder.feed(bytes, size);
        return !decoder.full();
    });
    if (!readOk || !decoder.full()) {
        free_image(image);
        return readOk ? truncated(decoder.stored()) : refuse(streamError(stream, "cannot read"));
    }
    const int64_t ones = decoder.ones();
    clearFrame(image, rows, cols);

    imgIn = image;
    width = cols;
    height = rows;
    numObjects = static_cast<int32_t>(ones);
    return {};
}
