/*
 * Checks the bitmap reader against tables of headers and pixel layouts it must accept or refuse.
 * Most cases run twice, through read_image on a temporary file and through decode_bitmap on the
 * same bytes in memory, and both must agree. A successful read hands back its image and sizes in
 * the globals imgIn, width, height and numObjects, so the tests free imgIn and null it before the
 * next read. Further tests cover a pipe, two reads in a row, and long random data compared with an
 * independent decoding.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "image/image.h"

namespace {

// The image as rows of '0'/'1' after the reader has cleared the border.
std::vector<std::string> rowsOf(ImageMatrix image, int32_t cols, int32_t rows) {
    std::vector<std::string> out;
    for (int32_t r = 0; r < rows; ++r) {
        std::string line;
        // Any nonzero element shows as '1', so this compares foreground and background, not exact
        // values. The long-data test compares the elements themselves.
        for (int32_t c = 0; c < cols; ++c) line += image[r][c] ? '1' : '0';
        out.push_back(line);
    }
    return out;
}

// Empty content writes nothing and gives the zero-length file the "empty file" case needs. The
// temporary file disappears when it is closed, so each caller closes it once the read is over.
FILE* fileWith(const std::string& content) {
    FILE* file = std::tmpfile();
    std::fwrite(content.data(), 1, content.size(), file);
    return file;  // left at its end: the reader must rewind it itself
}

// One accepted input and what the globals must hold afterwards. numObjects counts the '1' pixels
// of the whole image before the border is cleared: the common 7 x 6 image has 42 pixels, two of
// them '0', which gives 40 although only three survive in pixels.
struct Accepted {
    const char* what;
    std::string content;
    int32_t width, height, numObjects;
    std::vector<std::string> pixels;
};

// Interior pixels 1,0,1 / 1,1,0 of a 7 x 6 image, whose other pixels are all '1'.
const std::string kRows = "1111111\n1111111\n1110111\n1111011\n1111111\n1111111\n";
// The border is two pixels wide on every side, so of 7 x 6 only rows 2 to 3 and columns 2 to 4
// stay. Row 2 "1110111" keeps 1,0,1 there and becomes "0010100".
const std::vector<std::string> kPixels = {"0000000", "0000000", "0010100", "0011000", "0000000", "0000000"};

std::string repeat(char ch, size_t count) { return std::string(count, ch); }

// Must stay below kRows and kPixels, since globals of one source file are initialised in order of
// definition. The long cases sit on exact edges. "#" and 9998 'x' make 9999 characters, so the "2
// 2" after them tempts a reader that splits lines there. "7 6" and 9996 blanks also make 9999, and
// the seven ones behind them must not become pixels. In the 1 MiB case the line feed is the last
// byte of the first piece (3 + 1 + 1048571 + 1 = 1048576) and the size starts the next.
const std::vector<Accepted> kAccepted = {
    {"size on the first line", "P1 7 6\n" + kRows, 7, 6, 40, kPixels},
    {"comment lines before the size", "P1\n# one\n#two\n7 6\n" + kRows, 7, 6, 40, kPixels},
    {"comment after the magic word", "P1 # made by hand\n7 6\n" + kRows, 7, 6, 40, kPixels},
    {"CR LF line ends", "P1\r\n# c\r\n7 6\r\n1111111\r\n1111111\r\n1110111\r\n1111011\r\n1111111\r\n1111111\r\n", 7, 6,
     40, kPixels},
    {"blanks and tabs between pixels",
     "P1\n7 6\n1 1 1 1 1 1 1\t1 1 1 1 1 1 1 1 1 1 0 1 1 1 1 1 1 1\t0 1 1\n1 1 1 1 1 1 1 1 1 1 1 1 1 1\n", 7, 6, 40,
     kPixels},
    {"breaks that do not match rows", "P1\n7 6\n11111111111\n11111101111111\n01111111111111111\n", 7, 6, 40, kPixels},
    {"no separators at all", "P1 7 6\n111111111111111110111111101111111111111111", 7, 6, 40, kPixels},
    {"pixel characters on the dimension line are not pixels", "P1\n7 6 0000000\n" + kRows, 7, 6, 40, kPixels},
    {"a '#' line after the size holds pixels", "P1 7 6\n# 11111 x 11\n11111111110111111\n101111111111111111\n", 7, 6,
     40, kPixels},
    // A comment runs to its line end however long it is: nothing of its
    // tail is taken as the size.
    {"a comment line over 9999 characters is one line", "P1\n#" + repeat('x', 9998) + "2 2\n7 6\n" + kRows, 7, 6, 40,
     kPixels},
    {"a comment line of 100000 characters", "P1\n#" + repeat('1', 100000) + "\n7 6\n" + kRows, 7, 6, 40, kPixels},
    {"a first line over 9999 characters holds the size", "P1" + repeat(' ', 20000) + "7 6\n" + kRows, 7, 6, 40,
     kPixels},
    {"a header across the reader's 1 MiB pieces", "P1\n#" + repeat('x', (1 << 20) - 5) + "\n7 6\n" + kRows, 7, 6, 40,
     kPixels},
    {"a dimension line over 9999 characters ends at its line feed", "P1\n7 6" + repeat(' ', 9996) + "1111111\n" + kRows,
     7, 6, 40, kPixels},
    {"surplus pixels are ignored and not counted", "P1 7 6\n" + kRows + "1111 0000 1111", 7, 6, 40, kPixels},
    {"a sign before the size", "P1 +7 +6\n" + kRows, 7, 6, 40, kPixels},
    {"5 x 5 all foreground keeps only the centre",
     "P1 5 5\n1111111111111111111111111\n",
     5,
     5,
     25,
     {"00000", "00000", "00100", "00000", "00000"}},
    {"2 x 2 is all border", "P1 2 2\n1111", 2, 2, 4, {"00", "00"}},
    {"3 x 4 is all border", "P1 3 4\n111111111111", 3, 4, 12, {"000", "000", "000", "000"}},
    {"4 x 5 is all border", "P1 4 5\n11111111111111111111", 4, 5, 20, {"0000", "0000", "0000", "0000", "0000"}},
    {"5 x 2 is all border", "P1 5 2\n1111101111", 5, 2, 9, {"00000", "00000"}},
    {"other bytes among pixels are skipped",
     "P1 5 5\n00000 00000 00x1y00 00000 0000z0\n",
     5,
     5,
     1,
     {"00000", "00000", "00100", "00000", "00000"}},
};

// GoogleTest finds this overload by argument-dependent lookup and prints the description on a
// failure instead of the raw bytes of the struct.
void PrintTo(const Accepted& c, std::ostream* os) { *os << c.what; }

class ReaderAccepts : public testing::TestWithParam<Accepted> {};

// From a file and from the same bytes in memory.
ReadResult readBoth(const std::string& content, bool fromFile) {
    // The length goes along explicitly, so zero bytes inside the content reach the decoder too.
    if (!fromFile) return decode_bitmap(reinterpret_cast<const unsigned char*>(content.data()), content.size());
    FILE* file = fileWith(content);
    const ReadResult result = read_image(file);
    std::fclose(file);
    return result;
}

TEST_P(ReaderAccepts, ReadsSizePixelsAndCount) {
    const Accepted& c = GetParam();
    for (bool fromFile : {true, false}) {
        const ReadResult result = readBoth(c.content, fromFile);
        // An assertion that ends the test, because the checks below index imgIn, which a refused
        // read does not provide.
        ASSERT_TRUE(result.ok) << result.reason;
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(numObjects, c.numObjects);
        EXPECT_EQ(rowsOf(imgIn, width, height), c.pixels);
        // Both passes allocate an image of their own, so this one is released before the second
        // pass replaces the pointer.
        free_image(imgIn);
        imgIn = nullptr;
    }
}

// Test names may hold only letters, digits and underscores, so the index names the case and
// PrintTo supplies the description.
INSTANTIATE_TEST_SUITE_P(Forms, ReaderAccepts, testing::ValuesIn(kAccepted),
                         [](const auto& instance) { return "case" + std::to_string(instance.index); });

struct Refused {
    std::string content;
    std::string reason;
    // They stay 0 when a side is missing, out of range or below 2. A size that parses but has too
    // many pixels, too little data or another format's magic word is still reported.
    int32_t headerWidth = 0, headerHeight = 0;  // a valid size line's, kept for the caller
};

std::string convertIt(const std::string& format) {
    return format + ", not a plain bitmap (P1): convert it with tobitmap";
}

// Strings built with an explicit length keep their zero bytes, where a plain literal would end at
// the first. The size limits are tested at their edges: 46341 x 46341 is 2147488281, just over
// 2147483647, and 65536 x 65536 is 2^32, which would wrap to 0 in 32 bits. An overlong number is
// quoted by its first 24 digits. Forty 'x' and a '1' are more bytes than the nine pixels of a 3 x
// 3 image, so truncation has to be judged by pixels found, not by bytes present.
const std::vector<Refused> kRefused = {
    {"", "empty file"},
    {"P1\n", "no image size in the header"},
    {"P1\n# only comments\n# here\n", "no image size in the header"},
    {"P1\n\n3 3\n000000000", "no image size in the header"},
    {"P1\n # indented, so the dimension line\n5 5\n", "no image size in the header"},
    {"P1 x 7\n", "no image size in the header"},
    {"P1 7\n1111111", "no image height in the header"},
    {"P1\n7\n6\n", "no image height in the header"},
    {"P1 1 5\n11111\n", "image size 1 x 5 is too small: both sides must be at least 2"},
    {"P1 5 0\n", "image size 5 x 0 is too small: both sides must be at least 2"},
    {"P1 -3 5\n", "image size -3 x 5 is too small: both sides must be at least 2"},
    {"P1 99999999999 5\n", "image width 99999999999 is out of range"},
    {"P1 5 2147483648\n", "image height 2147483648 is out of range"},
    {"P1 -2147483648 5\n", "image size -2147483648 x 5 is too small: both sides must be at least 2"},
    {"P1 " + repeat('9', 40) + " 5\n", "image width " + repeat('9', 24) + "... is out of range"},
    {"P1\n# the file ends in a comment", "no image size in the header"},
    {"P1\n#" + repeat('x', 20000) + "\n", "no image size in the header"},
    {"P1 7", "no image height in the header"},
    {"P1 5 -2147483649\n", "image height -2147483649 is out of range"},
    {"P1 65536 65536\n0", "image size 65536 x 65536 is too large: at most 2147483647 pixels", 65536, 65536},
    {"P1 46341 46341\n0", "image size 46341 x 46341 is too large: at most 2147483647 pixels", 46341, 46341},
    {"P1 20000 20000\n0101", "truncated pixel data: 400000000 pixels expected, 4 found", 20000, 20000},
    {"P1 9 7\n0101010101", "truncated pixel data: 63 pixels expected, 10 found", 9, 7},
    {"P1 3 3\n" + repeat('x', 40) + "1", "truncated pixel data: 9 pixels expected, 1 found", 3, 3},
    // Files of other formats are named, with what to do about them.
    {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20), convertIt("a PNG image")},
    {std::string("\xff\xd8\xff\xe0\0\x10JFIF\0\1", 13), convertIt("a JPEG image")},
    {"GIF89a\x10\0\x10\0", convertIt("a GIF image")},
    {std::string("II*\0\x08\0\0\0", 8), convertIt("a TIFF image")},
    {std::string("RIFF\x1a\0\0\0WEBPVP8 ", 16), convertIt("a WebP image")},
    {std::string("%PDF-1.4\n", 9), convertIt("a PDF document")},
    {std::string("BM\x0e\0\0\0\0\0\0\0\0\0\0\0", 14), convertIt("a BMP image")},
    // "BM" as a bitmap's magic word, with no BMP length after it.
    {"BM 3 3\n01", "truncated pixel data: 9 pixels expected, 2 found", 3, 3},
    {"P4\n16 2\n\xff\x0f\xf0\x31", convertIt("a raw bitmap (P4)"), 16, 2},
    {"P5\n4 4\n255\n" + repeat('\x80', 16), convertIt("a raw grey map (P5)"), 4, 4},
    {"P6 2 2 255\n" + repeat('\x40', 12), convertIt("a raw colour pixmap (P6)"), 2, 2},
    {"P2\n3 2\n255\n0 255 0\n255 0 255\n", convertIt("a plain grey map (P2)"), 3, 2},
    {"P3\n2 2\n255\n", convertIt("a plain colour pixmap (P3)"), 2, 2},
    {"P7\nWIDTH 2\n", convertIt("a PAM image (P7)")},
};

void PrintTo(const Refused& c, std::ostream* os) { *os << c.reason; }

class ReaderRefuses : public testing::TestWithParam<Refused> {};

TEST_P(ReaderRefuses, GivesReasonAndLeavesStateAlone) {
    for (bool fromFile : {true, false}) {
        // Distinct marker values show a refused read that writes even one of the globals, or swaps
        // two. They are set again for each pass so that the memory pass does not inherit anything
        // from the file pass.
        width = 11;
        height = 12;
        numObjects = 13;
        imgIn = nullptr;
        const ReadResult result = readBoth(GetParam().content, fromFile);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.reason, GetParam().reason);
        EXPECT_EQ(result.headerWidth, GetParam().headerWidth);
        EXPECT_EQ(result.headerHeight, GetParam().headerHeight);
        EXPECT_EQ(width, 11);
        EXPECT_EQ(height, 12);
        EXPECT_EQ(numObjects, 13);
        // An image assigned before the refusal would show here, and nobody would free it.
        EXPECT_EQ(imgIn, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ReaderRefuses, testing::ValuesIn(kRefused),
                         [](const auto& instance) { return "case" + std::to_string(instance.index); });

TEST(Reader, RefusesAPipe) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The seven bytes are a valid header, so the refusal must come from the kind of stream and not
    // from its content. They fit in the pipe's buffer, so the write does not wait for a reader.
    ASSERT_EQ(write(fds[1], "P1 5 5\n", 7), 7);
    // With the write end closed, a reader that did try to read would meet the end of the data
    // instead of blocking.
    close(fds[1]);
    FILE* stream = fdopen(fds[0], "r");
    const ReadResult result = read_image(stream);
    // Closes fds[0] as well, which the stream took over in fdopen.
    std::fclose(stream);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, "not a regular file");
}

TEST(Reader, SecondCallLeavesSecondImage) {
    FILE* first = fileWith("P1 5 5\n0000000000001000000000000");
    FILE* second = fileWith("P1 6 5\n111111 111111 111111 111111 111111");
    ASSERT_TRUE(read_image(first).ok);
    // The second read overwrites imgIn, so the first pointer must be kept here or that image could
    // no longer be freed.
    ImageMatrix firstImage = imgIn;
    ASSERT_TRUE(read_image(second).ok);
    // Both images are alive at this point, so different addresses prove that the second read did
    // not reuse the first one's memory.
    EXPECT_NE(imgIn, firstImage);
    EXPECT_EQ(width, 6);
    EXPECT_EQ(numObjects, 30);
    EXPECT_EQ(rowsOf(imgIn, 6, 5), (std::vector<std::string>{"000000", "000000", "001100", "000000", "000000"}));
    EXPECT_EQ(firstImage[2][2], 1);  // the first image is the caller's to free
    free_image(firstImage);
    free_image(imgIn);
    imgIn = nullptr;
    std::fclose(first);
    std::fclose(second);
}

}  // namespace

namespace {

// Long pixel data with separators at random places, across the reader's
// chunks and fast paths, against a byte-by-byte decoding done here.
TEST(Reader, LongDataDecodesLikeOneByteAtATime) {
    // The fixed seed makes a failure repeatable. The generator runs on through the three rates, so
    // each gets different pixels.
    std::mt19937 generator(3);
    // Rate 0 gives one unbroken run of pixels, 0.02 long runs with rare breaks, and 0.5 about as
    // many separators as pixels.
    for (double separators : {0.0, 0.02, 0.5}) {
        const int32_t cols = 1531, rows = 1207;  // about 1.8 M pixels: several chunks
        std::string content = "P1\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n";
        std::vector<int32_t> expected;
        int64_t ones = 0;
        std::bernoulli_distribution separator(separators), bit(0.5);
        const char others[] = " \t\r\n#x";
        while (expected.size() < size_t(cols) * rows) {
            // A separator adds a byte but no pixel, so the loop ends on the pixel count and not on
            // the content length. The modulus 6 leaves out the terminating zero of the array.
            if (separator(generator)) {
                content += others[generator() % 6];
                continue;
            }
            const bool value = bit(generator);
            content += value ? '1' : '0';
            expected.push_back(value);
            // Counted over all pixels, border included, as the reader does before clearing it.
            ones += value;
        }
        // These come after the last pixel needed; counting them would raise numObjects by three.
        content += "111000";  // surplus
        FILE* file = fileWith(content);
        const ReadResult result = read_image(file);
        std::fclose(file);
        ASSERT_TRUE(result.ok) << result.reason;
        EXPECT_EQ(numObjects, ones);
        // Mismatches are summed into one check, since a check per pixel could report up to 1.8
        // million failures for a single slip.
        size_t wrong = 0;
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < cols; ++c) {
                const bool border = r < 2 || c < 2 || r >= rows - 2 || c >= cols - 2;
                wrong += imgIn[r][c] != (border ? 0 : expected[size_t(r) * size_t(cols) + size_t(c)]);
            }
        EXPECT_EQ(wrong, 0u) << "separator rate " << separators;
        free_image(imgIn);
        imgIn = nullptr;
    }
}

}  // namespace
