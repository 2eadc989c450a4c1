#include "image/image.h"
#include "image/memory.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

ReadResult refuse(std::string reason) { return {false, std::move(reason)}; }

bool isBlank(unsigned char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// One "%d" conversion, a character at a time: white space, then an optional
// sign and digits. Unlike sscanf it reports values outside int32 instead of
// overflowing, and keeps the number's first characters for a message.
class NumberScan {
public:
    enum class Outcome { Read, Missing, OutOfRange };

    // Takes the next character of the line; false when it is not part of
    // the number, which has then ended.
    bool take(unsigned char ch) {
        if (stage_ == Stage::Blanks) {
            if (isBlank(ch)) return true;
            stage_ = Stage::Sign;
        }
        if (stage_ == Stage::Sign) {
            stage_ = Stage::Digits;
            if (ch == '+' || ch == '-') {
                negative_ = ch == '-';
                keep(ch);
                return true;
            }
        }
        if (stage_ == Stage::Digits && ch >= '0' && ch <= '9') {
            digits_ = true;
            keep(ch);
            if (!overflow_) {
                magnitude_ = magnitude_ * 10 + (ch - '0');
                overflow_ = magnitude_ > int64_t{INT32_MAX} + 1;
            }
            return true;
        }
        stage_ = Stage::Ended;
        return false;
    }

    Outcome outcome(int32_t& value) const {
        if (!digits_) return Outcome::Missing;
        const int64_t signedValue = negative_ ? -magnitude_ : magnitude_;
        if (overflow_ || signedValue > INT32_MAX || signedValue < INT32_MIN) return Outcome::OutOfRange;
        value = static_cast<int32_t>(signedValue);
        return Outcome::Read;
    }

    // The number as written, cut after 24 characters.
    std::string text() const { return length_ > kKept ? text_ + "..." : text_; }

private:
    static constexpr size_t kKept = 24;
    enum class Stage { Blanks, Sign, Digits, Ended };

    void keep(unsigned char ch) {
        if (length_++ < kKept) text_ += static_cast<char>(ch);
    }

    Stage stage_ = Stage::Blanks;
    bool negative_ = false, digits_ = false, overflow_ = false;
    int64_t magnitude_ = 0;
    size_t length_ = 0;
    std::string text_;
};

// The width and height as "%d %d" reads them from the dimension line, fed
// the line's characters up to its end.
class SizeScan {
public:
    // False once the outcome is known; the rest of the line does not matter.
    bool take(unsigned char ch) {
        while (!decided_) {
            NumberScan& scan = onHeight_ ? rows_ : cols_;
            if (scan.take(ch)) return true;
            decide();  // this number has ended; the character goes on to the next
        }
        return false;
    }

    // The line has ended.
    void end() {
        while (!decided_) decide();
    }

    const ReadResult& result() const { return result_; }
    int32_t cols() const { return colValue_; }
    int32_t rows() const { return rowValue_; }

private:
    void decide() {
        if (!onHeight_) {
            switch (cols_.outcome(colValue_)) {
            case NumberScan::Outcome::Missing: return settle(refuse("no image size in the header"));
            case NumberScan::Outcome::OutOfRange:
                return settle(refuse("image width " + cols_.text() + " is out of range"));
            case NumberScan::Outcome::Read: onHeight_ = true; return;
            }
        }
        switch (rows_.outcome(rowValue_)) {
        case NumberScan::Outcome::Missing: return settle(refuse("no image height in the header"));
        case NumberScan::Outcome::OutOfRange:
            return settle(refuse("image height " + rows_.text() + " is out of range"));
        case NumberScan::Outcome::Read: break;
        }
        if (colValue_ < 2 || rowValue_ < 2)
            return settle(refuse("image size " + std::to_string(colValue_) + " x " + std::to_string(rowValue_) +
                                 " is too small: both sides must be at least 2"));
        settle({});
    }
    void settle(ReadResult result) {
        result_ = std::move(result);
        decided_ = true;
    }

    NumberScan cols_, rows_;
    bool onHeight_ = false, decided_ = false;
    int32_t colValue_ = 0, rowValue_ = 0;
    ReadResult result_;
};

// Decodes pixel bytes into a block, one '0'/'1' byte per pixel in order,
// skipping every other byte, until the block is full. Fed in pieces.
class PixelDecoder {
public:
    PixelDecoder() = default;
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

    int32_t* pixels_ = nullptr;
    size_t count_ = 0;
    size_t stored_ = 0;
    int64_t ones_ = 0;
};

void clearFrame(ImageMatrix image, int32_t rows, int32_t cols) {
    const size_t twoRows = 2 * static_cast<size_t>(cols) * sizeof(int32_t);
    std::memset(image[0], 0, twoRows);
    std::memset(image[rows - 2], 0, twoRows);
    for (int32_t row = 2; row < rows - 2; ++row) {
        image[row][0] = image[row][1] = 0;
        image[row][cols - 2] = image[row][cols - 1] = 0;
    }
}

// What a file that is not a plain bitmap looks like, from its first bytes:
// the formats people pass for one, so that a refusal can say what to do.
// Null when the start is no known signature. The magic word of a plain
// bitmap is not checked (a file with 0/1 pixels is read whatever its first
// two characters), so this only names what a refused file is.
const char* foreign_format(const unsigned char* start, size_t size, uint64_t total) {
    const auto starts = [&](const char* signature, size_t length) {
        return size >= length && std::memcmp(start, signature, length) == 0;
    };
    if (starts("\x89PNG\r\n\x1a\n", 8)) return "a PNG image";
    if (starts("\xff\xd8\xff", 3)) return "a JPEG image";
    if (starts("GIF87a", 6) || starts("GIF89a", 6)) return "a GIF image";
    // NOLINTNEXTLINE(bugprone-string-literal-with-embedded-nul): TIFF's magic holds a NUL, counted in the length
    if (starts("II*\0", 4) || starts("MM\0*", 4)) return "a TIFF image";
    if (size >= 12 && starts("RIFF", 4) && std::memcmp(start + 8, "WEBP", 4) == 0) return "a WebP image";
    // "BM" alone could be a plain bitmap's magic word; a BMP file also
    // gives its own length next.
    if (size >= 6 && starts("BM", 2) &&
        (start[2] | uint64_t{start[3]} << 8 | uint64_t{start[4]} << 16 | uint64_t{start[5]} << 24) == total)
        return "a BMP image";
    if (starts("%PDF", 4)) return "a PDF document";
    if (size >= 3 && start[0] == 'P' && isBlank(start[2])) {
        switch (start[1]) {
        case '2': return "a plain grey map (P2)";
        case '3': return "a plain colour pixmap (P3)";
        case '4': return "a raw bitmap (P4)";
        case '5': return "a raw grey map (P5)";
        case '6': return "a raw colour pixmap (P6)";
        case '7': return "a PAM image (P7)";
        default: break;
        }
    }
    return nullptr;
}

// The whole decoding of a plain bitmap of `total` bytes, fed its bytes in
// order in pieces of any size. The header is taken a character at a time,
// so a line of any length is one line; the pixel data go through the
// PixelDecoder's fast path. Nothing large is allocated before the size has
// been checked against the bytes left in the file.
class BitmapDecoder {
public:
    explicit BitmapDecoder(uint64_t total) : total_(total) {}
    ~BitmapDecoder() { free_image(image_); }
    BitmapDecoder(const BitmapDecoder&) = delete;
    BitmapDecoder& operator=(const BitmapDecoder&) = delete;

    // Takes the next bytes; false once more bytes cannot change the outcome.
    bool feed(const unsigned char* bytes, size_t size) {
        const size_t kept = std::min(size, sizeof start_ - started_);
        if (kept > 0) std::memcpy(start_ + started_, bytes, kept);  // bytes may be null when size is 0
        started_ += kept;
        size_t at = 0;
        while (at < size && phase_ < Phase::Counting) {
            ++consumed_;
            header(bytes[at++]);
        }
        if (at < size && phase_ == Phase::Pixels) {
            pixels_.feed(bytes + at, size - at);
            if (pixels_.full()) phase_ = Phase::Done;
        } else if (at < size && phase_ == Phase::Counting) {
            for (size_t k = at; k < size; ++k) found_ += static_cast<unsigned char>(bytes[k] - '0') <= 1;
        }
        return phase_ != Phase::Done;
    }

    // No byte is left: the outcome, with imgIn, width, height and numObjects
    // set when the image was read.
    ReadResult finish() {
        ReadResult result = outcome();
        if (!result && result.reason != "out of memory")
            if (const char* format = foreign_format(start_, started_, total_))
                result.reason = std::string(format) + ", not a plain bitmap (P1): convert it with tobitmap";
        if (!result && sizeRead_) {
            result.headerWidth = cols_;
            result.headerHeight = rows_;
        }
        return result;
    }

private:
    ReadResult outcome() {
        switch (phase_) {
        case Phase::Magic:
        case Phase::FirstRest:
            if (consumed_ == 0) return refuse("empty file");
            return refuse("no image size in the header");
        case Phase::Comment:
        case Phase::LineStart: return refuse("no image size in the header");
        case Phase::Size:
            size_.end();
            lineEnded();
            return outcome();
        case Phase::SizeTail: lineEnded(); return outcome();
        case Phase::Counting: return truncated(found_);
        case Phase::Pixels: return truncated(pixels_.stored());
        case Phase::Done: break;
        }
        if (!result_) return result_;
        clearFrame(image_, rows_, cols_);
        imgIn = image_;
        image_ = nullptr;
        width = cols_;
        height = rows_;
        numObjects = static_cast<int32_t>(pixels_.ones());
        return {};
    }

    enum class Phase {
        Magic,      // the first two characters of the first line
        FirstRest,  // the rest of the first line, before its first word
        Comment,    // a line that is not the dimension line, to its end
        LineStart,  // the first character of a later line
        Size,       // the dimension line
        SizeTail,   // the dimension line after its two numbers
        Counting,   // pixel data too short for the image: counted for the message
        Pixels,     // pixel data going into the image
        Done,
    };

    void header(unsigned char ch) {
        switch (phase_) {
        case Phase::Magic:
            // A line is seen as a C string: a NUL byte ends its text.
            if (ch == '\n') phase_ = Phase::LineStart;
            else if (ch == '\0') phase_ = Phase::Comment;
            else if (++magic_ == 2) phase_ = Phase::FirstRest;
            return;
        case Phase::FirstRest:
            if (ch == '\n') phase_ = Phase::LineStart;
            else if (ch == '\0' || ch == '#') phase_ = Phase::Comment;
            else if (!isBlank(ch)) startSize(ch);
            return;
        case Phase::Comment:
            if (ch == '\n') phase_ = Phase::LineStart;
            return;
        case Phase::LineStart:
            if (ch == '#') phase_ = Phase::Comment;
            else startSize(ch);
            return;
        case Phase::Size: sizeChar(ch); return;
        case Phase::SizeTail:
            if (ch == '\n') lineEnded();
            return;
        default: return;
        }
    }

    void startSize(unsigned char ch) {
        phase_ = Phase::Size;
        sizeChar(ch);
    }

    void sizeChar(unsigned char ch) {
        if (ch == '\n' || ch == '\0') {
            size_.end();
            if (ch == '\n') return lineEnded();
        } else if (size_.take(ch)) {
            return;
        }
        phase_ = Phase::SizeTail;
    }

    // The dimension line has ended with the last byte taken. Checks the
    // size, then starts on the pixels.
    void lineEnded() {
        result_ = size_.result();
        phase_ = Phase::Done;
        if (!result_) return;
        cols_ = size_.cols();
        rows_ = size_.rows();
        sizeRead_ = true;
        expected_ = int64_t{cols_} * rows_;
        if (expected_ > INT32_MAX) {
            result_ = refuse("image size " + std::to_string(cols_) + " x " + std::to_string(rows_) +
                             " is too large: at most " + std::to_string(INT32_MAX) + " pixels");
            return;
        }
        // Every pixel takes at least one byte, so a short file is refused
        // before the image is allocated: allocations stay bounded by the
        // file's size.
        const uint64_t remaining = total_ > consumed_ ? total_ - consumed_ : 0;
        if (remaining < static_cast<uint64_t>(expected_)) {
            phase_ = Phase::Counting;
            return;
        }
        image_ = allocate_image(rows_, cols_);
        if (!image_) {
            result_ = refuse("out of memory");
            return;
        }
        pixels_ = PixelDecoder(image_[0], static_cast<size_t>(expected_));
        phase_ = Phase::Pixels;
    }

    ReadResult truncated(size_t found) const {
        return refuse("truncated pixel data: " + std::to_string(expected_) + " pixels expected, " +
                      std::to_string(found) + " found");
    }

    uint64_t total_;
    unsigned char start_[12] = {};  // the file's first bytes, for a refusal's message
    size_t started_ = 0;
    uint64_t consumed_ = 0;  // bytes taken by the header so far
    Phase phase_ = Phase::Magic;
    int magic_ = 0;
    SizeScan size_;
    ReadResult result_;
    int32_t cols_ = 0, rows_ = 0;
    bool sizeRead_ = false;  // the size line held a valid width and height
    int64_t expected_ = 0;
    size_t found_ = 0;
    ImageMatrix image_ = nullptr;
    PixelDecoder pixels_;
};

std::string streamError(FILE* stream, const char* what) {
    return ferror(stream) && errno ? std::string(what) + ": " + std::strerror(errno) : what;
}

}  // namespace

ReadResult decode_bitmap(const unsigned char* bytes, size_t length) {
    BitmapDecoder decoder(length);
    decoder.feed(bytes, length);
    return decoder.finish();
}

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

    uint64_t left = static_cast<uint64_t>(fileLength);
    BitmapDecoder decoder(left);
    constexpr size_t kChunk = size_t{1} << 20;
    std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[kChunk]);
    if (!chunk) return refuse("out of memory");
    while (left > 0) {
        errno = 0;
        const size_t got = std::fread(chunk.get(), 1, static_cast<size_t>(std::min<uint64_t>(left, kChunk)), stream);
        if (got == 0) break;
        left -= got;
        if (!decoder.feed(chunk.get(), got)) break;
    }
    if (std::ferror(stream)) return refuse(streamError(stream, "cannot read"));
    return decoder.finish();
}

FILE* open_image(const char* path, std::string& reason) {
    // Non-blocking, so that a FIFO with no writer cannot hold the open up;
    // the flag means nothing for the regular file that is then read.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        reason = std::strerror(errno);
        close(fd);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        reason = "not a regular file";
        close(fd);
        return nullptr;
    }
    FILE* stream = fdopen(fd, "r");
    if (!stream) {
        reason = std::strerror(errno);
        close(fd);
    }
    return stream;
}
