// The colouriser and the converter: their pieces on hand-made cases and
// round trips through the programs on small images.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include <png.h>
#include <stb_image_write.h>

#include "tests/data_tools/test_dir.h"
#include "image/image.h"
#include "tests/support/process.h"
#include "tools/colourise/colourise.h"
#include "tools/convert/convert.h"
#include "tests/support/sanitizers.h"
#include "tests/support/files.h"

namespace {

// The name is appended to testDir() with no separator, so testDir() has to end in one. Tests use
// the path both directly and as a program argument, which is why it also appears inside the
// expected messages.
std::string work(const std::string& name) { return testDir() + name; }

// The stream is a temporary, destroyed at the semicolon, so the file is flushed and closed before
// the next statement runs a program on it. Binary mode keeps zero bytes and line ends as given,
// which the P4 and hostile contents need.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string slurp(const std::string& path) { return read_file(path); }

// A label image in the labellers' own layout ("%4d " per label).
std::string labelFile(const std::vector<std::vector<int>>& rows, int lastLabel) {
    // The width comes from the first row alone, so there must be at least one row and all rows
    // must be equally long. lastLabel goes where a grey map has its maximum and is not checked
    // against the labels.
    std::string text = "P2\n" + std::to_string(rows[0].size()) + " " + std::to_string(rows.size()) + "\n" +
                       std::to_string(lastLabel) + "\n";
    for (const auto& row : rows) {
        for (int label : row) {
            // The field is a minimum width: 7 becomes "   7 " but 12345 takes six characters with
            // its space. The longest 32-bit int needs 11 characters, a space and the terminator,
            // 13 in all, so 16 hold it.
            char cell[16];
            std::snprintf(cell, sizeof cell, "%4d ", label);
            text += cell;
        }
        text += "\n";
    }
    return text;
}

// Pixels are stored row by row from the top. A picture that could not be loaded stays 0 x 0 with
// no pixels, so callers check the size before they use at(), which has no bounds check of its own.
struct Png {
    int width = 0, height = 0;
    std::vector<std::array<uint8_t, 3>> pixels;
    std::array<uint8_t, 3> at(int row, int col) const { return pixels[size_t(row) * size_t(width) + size_t(col)]; }
};

// Read with libpng's simple interface, apart from the tools' own decoding.
Png loadPng(const std::string& path) {
    Png png;
    // libpng's simple interface wants the structure zeroed and its version set before the first
    // call, or it refuses to read.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return png;
    // The format has to be chosen between the two read calls: PNG_IMAGE_SIZE depends on it, and so
    // does what the second call writes. RGB gives three bytes a pixel whatever the file itself
    // stores.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return png;
    // The size is copied after the pixels have been decoded, so a file with a good header and
    // broken data still comes back as 0 x 0 and fails a caller's width check.
    png.width = int(image.width);
    png.height = int(image.height);
    // A row stride of 0 above means rows packed without padding, so pixel k starts at byte 3k
    // across row ends too: pixel 1 is bytes 3 to 5.
    for (size_t k = 0; k < size_t(png.width) * size_t(png.height); ++k)
        png.pixels.push_back({rgb[3 * k], rgb[3 * k + 1], rgb[3 * k + 2]});
    return png;
}

// ---- colourise ----------------------------------------------------------

TEST(LabelFile, ReadsTheLabellersLayoutAndRefusesBadFiles) {
    // Label 12345 is both above the stated last label 3 and wider than the four-character field.
    // It must be read all the same, so the reader can rely neither on the header's maximum nor on
    // fixed columns.
    writeText(work("three.pgm"), labelFile({{0, 1, 0}, {2, 0, 12345}}, 3));
    LabelImage image;
    std::string error;
    ASSERT_TRUE(read_label_image(work("three.pgm"), image, error)) << error;
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.lastLabel, 3);
    EXPECT_EQ(image.labels, (std::vector<int32_t>{0, 1, 0, 2, 0, 12345}));

    // Each text breaks one rule: 3 x 2 needs six labels but has four, P5 is the binary form, the
    // third lacks a height, and the last has a negative label. Pixels count from 0, so that -1 is
    // at pixel 1.
    const std::pair<std::string, std::string> bad[] = {
        {"P2\n3 2\n1\n0 1 0 1\n", "truncated: 6 labels expected, 4 found"},
        {"P5\n3 2\n1\n", "not a plain grey map"},
        {"P2\n3\n", "malformed header"},
        {"P2\n2 1\n1\n0 -1\n", "bad label at pixel 1"},
    };
    for (const auto& [text, reason] : bad) {
        writeText(work("bad.pgm"), text);
        EXPECT_FALSE(read_label_image(work("bad.pgm"), image, error)) << text;
        EXPECT_NE(error.find(reason), std::string::npos) << error;
    }
    EXPECT_FALSE(read_label_image(work("missing.pgm"), image, error));
    EXPECT_EQ(error, "No such file or directory");
}

TEST(Colours, NeighboursWithinTheRadius) {
    // Label 1 at (0,0), 2 at (0,3), 3 at (2,0), 4 at (5,5).
    LabelImage image;
    image.width = 6;
    image.height = 6;
    image.labels.assign(36, 0);
    image.labels[0] = 1;
    image.labels[3] = 2;
    // Labels are stored row by row, so row 2, column 0 of this 6-wide image is index 2 * 6 = 12.
    image.labels[2 * 6] = 3;
    image.labels[5 * 6 + 5] = 4;
    using Pairs = std::vector<std::pair<int32_t, int32_t>>;
    // Distance is the larger of the row and column gaps, and the radius itself is included. Labels
    // 2 and 3 are 2 rows and 3 columns apart, so they pair at 4 but not at 2. Labels 1 and 4 are 5
    // and 5 apart and pair at 5, though the straight line is about 7.07. Each pair has its smaller
    // label first, and the pairs come in ascending order.
    EXPECT_EQ(neighbour_pairs(image, 1), Pairs{});
    EXPECT_EQ(neighbour_pairs(image, 2), (Pairs{{1, 3}}));
    EXPECT_EQ(neighbour_pairs(image, 4), (Pairs{{1, 2}, {1, 3}, {2, 3}}));
    EXPECT_EQ(neighbour_pairs(image, 5), (Pairs{{1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}}));
}

TEST(Colours, AClusterOfSixteenGetsSixteenColoursAndLabelsKeepTheirColour) {
    // Labels 1 to 16 all neighbour each other.
    std::vector<std::pair<int32_t, int32_t>> clique;
    // With b starting above a, each of the 120 pairs is listed once, smaller label first, the same
    // form neighbour_pairs returns.
    for (int a = 1; a <= 16; ++a)
        for (int b = a + 1; b <= 16; ++b) clique.emplace_back(a, b);
    const std::vector<uint16_t> colours = assign_colours(16, clique);
    // The result is indexed by label, with entry 0 for the background, hence 17 entries for 16
    // labels. The set below skips entry 0 so that it counts label colours alone.
    ASSERT_EQ(colours.size(), 17u);
    EXPECT_EQ(std::set<uint16_t>(colours.begin() + 1, colours.end()).size(), 16u);
    // The same input must give the same colours again; the repeat run of the program further down,
    // compared byte for byte, depends on this.
    EXPECT_EQ(assign_colours(16, clique), colours);

    // Without neighbours a label's colour is its own, whatever else the image
    // holds; and consecutive labels differ.
    const std::vector<uint16_t> alone = assign_colours(40, {});
    // Shrinking the count from 40 to 25 must not move the colours of labels 1 to 25: with no
    // neighbours, a colour may depend on the label's number but not on how many labels there are.
    const std::vector<uint16_t> fewer = assign_colours(25, {});
    for (int label = 1; label <= 25; ++label) EXPECT_EQ(alone[size_t(label)], fewer[size_t(label)]) << label;
    // The loop stops at 39 because it also reads the next label, and 40 is the last one in the
    // table.
    for (int label = 1; label < 40; ++label) EXPECT_NE(alone[size_t(label)], alone[size_t(label) + 1]) << label;
    for (const Rgb& c : palette()) EXPECT_GE(int(c[0]) + c[1] + c[2], 128) << "too close to black";
}

TEST(ColouriseProgram, RoundTripOneColourPerComponent) {
    const std::vector<std::vector<int>> rows = {
        {0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 2, 0, 0}, {0, 1, 0, 0, 0, 2, 2, 0},
        {0, 0, 0, 0, 0, 0, 0, 0}, {0, 3, 3, 3, 0, 0, 0, 4}, {0, 0, 0, 0, 0, 0, 0, 4},
    };
    writeText(work("labels.pgm"), labelFile(rows, 4));
    const ProcessResult run = runProcess({COLOURISE_PATH, work("labels.pgm"), work("labels.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    const Png png = loadPng(work("labels.png"));
    ASSERT_EQ(png.width, 8);
    ASSERT_EQ(png.height, 6);
    std::map<int, std::array<uint8_t, 3>> colourOf;
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 8; ++c) {
            const int label = rows[size_t(r)][size_t(c)];
            const auto colour = png.at(r, c);
            if (label == 0) {
                EXPECT_EQ(colour, (std::array<uint8_t, 3>{0, 0, 0})) << r << "," << c;
                continue;
            }
            EXPECT_NE(colour, (std::array<uint8_t, 3>{0, 0, 0})) << r << "," << c;
            // emplace keeps the first colour seen for a label and returns the entry already there
            // on later pixels, so each further pixel is compared with the component's first one.
            auto [at, fresh] = colourOf.emplace(label, colour);
            EXPECT_EQ(at->second, colour) << "label " << label << " has two colours";
        }
    // All four labels must have been met before colourOf[] is used below, since operator[] would
    // quietly insert black for a missing one. The pair 3-4 has no expectation: it lies outside the
    // radius, so the two may share a colour.
    ASSERT_EQ(colourOf.size(), 4u);
    // Within the default radius of 3: 1-2 (3 columns apart), 1-3 (2 rows),
    // 2-3 (2 rows, 2 columns) and 2-4 (2 rows, 1 column); 3-4 are 4 apart.
    EXPECT_NE(colourOf[1], colourOf[2]);
    EXPECT_NE(colourOf[1], colourOf[3]);
    EXPECT_NE(colourOf[2], colourOf[4]);
    EXPECT_NE(colourOf[2], colourOf[3]);

    // Same file, same picture; a crop shows the same colours.
    ASSERT_EQ(runProcess({COLOURISE_PATH, work("labels.pgm"), work("again.png")}).status, 0);
    EXPECT_EQ(slurp(work("again.png")), slurp(work("labels.png")));
    // The crop takes columns 4 to 7 and rows 1 to 5, so its pixel (r, c) is (r + 1, c + 4) of the
    // full picture. It contains components 2 and 4 but not 1 or 3, and the colours still have to
    // be those of the whole image.
    ASSERT_EQ(runProcess({COLOURISE_PATH, "--crop", "4,1,4,5", work("labels.pgm"), work("crop.png")}).status, 0);
    const Png crop = loadPng(work("crop.png"));
    ASSERT_EQ(crop.width, 4);
    ASSERT_EQ(crop.height, 5);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(crop.at(r, c), png.at(r + 1, c + 4)) << r << "," << c;
}

TEST(ColouriseProgram, Errors) {
    writeText(work("short.pgm"), "P2\n4 4\n1\n0 0 1\n");
    // Status 1 goes with files that cannot be read, written or cropped as asked, status 2 with a
    // bad command line. When --radius is given twice, a good first value does not excuse the bad
    // second one. A missing output folder is an error here.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{work("none.pgm"), work("x.png")}, 1, "colourise: " + work("none.pgm") + ": No such file or directory"},
        {{work("short.pgm"), work("x.png")}, 1, "colourise: " + work("short.pgm") + ": truncated"},
        {{"--crop", "0,0,9,9", work("labels.pgm"), work("x.png")},
         1,
         "colourise: " + work("labels.pgm") + ": crop 0,0,9,9 lies outside the 8 x 6 image"},
        {{"--radius", "0", work("labels.pgm"), work("x.png")}, 2, "colourise: a radius must be"},
        {{work("labels.pgm")}, 2, "colourise: two file names expected"},
        {{work("labels.pgm"), work("no/dir/x.png")}, 1, "colourise: " + work("no/dir/x.png") + ": "},
        {{work("labels.pgm"), work("x.png"), "--radius"},
         2,
         "colourise: option --radius needs a value\nTry 'colourise --help'.\n"},
        {{"--radius", "2", "--radius", "99", work("labels.pgm"), work("x.png")},
         2,
         "colourise: a radius must be an integer from 1 to 64, not '99'"},
        {{"--colour", work("labels.pgm"), work("x.png")}, 2, "colourise: unknown option --colour\n"},
        {{"--crop", "1,2,3", work("labels.pgm"), work("x.png")}, 2, "colourise: a crop is X,Y,W,H"},
    };
    // The table above holds just the path, so the file may be written after it, but it must exist
    // before the loop. Its 8 x 6 size is quoted in the crop message.
    writeText(work("labels.pgm"), labelFile({{0, 1, 0, 0, 0, 0, 0, 0},
                                             {0, 0, 0, 0, 0, 0, 0, 0},
                                             {0, 0, 0, 0, 0, 0, 0, 0},
                                             {0, 0, 0, 0, 0, 0, 0, 0},
                                             {0, 0, 0, 0, 0, 0, 0, 0},
                                             {0, 0, 0, 0, 0, 0, 0, 0}},
                                            1));
    for (const auto& c : cases) {
        std::vector<std::string> argv = {COLOURISE_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProcessResult run = runProcess(argv);
        EXPECT_EQ(run.status, c.status) << c.message;
        // Position 0 means the message must open standard error, while text after it is left free,
        // so the table can give the start of a message where the rest depends on the system.
        EXPECT_EQ(run.err.find(c.message), 0u) << run.err;
    }
    const ProcessResult help = runProcess({COLOURISE_PATH, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: colourise [--radius R] [--crop X,Y,W,H] LABELS OUT.png\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--crop X,Y,W,H"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
}

// ---- tobitmap -----------------------------------------------------------

TEST(Otsu, HandComputedThresholds) {
    std::array<uint64_t, 256> histogram{};
    // Two levels: every threshold between them splits alike; the lowest wins.
    histogram[40] = 100;
    // A threshold puts the levels up to and including it on the dark side, so 40 to 199 all split
    // these two levels in the same way and the tie goes to 40.
    histogram[200] = 300;
    EXPECT_EQ(otsu_threshold(histogram), 40);
    // 10 (x2), 20 (x2), 200 (x4): splitting after 20 gives 4*4*185^2 = 547600,
    // after 10 only 2*6*130^2 = 202800.
    histogram = {};
    // The means behind those figures: after 20, four pixels average 15 and four average 200, 185
    // apart. After 10, two average 10 and the other six average (2 * 20 + 4 * 200) / 6 = 140, 130
    // apart.
    histogram[10] = 2;
    histogram[20] = 2;
    histogram[200] = 4;
    EXPECT_EQ(otsu_threshold(histogram), 20);
    histogram = {};
    // With a single level no threshold leaves pixels on both sides, so there is no best split, and
    // the fixed value 127 is expected instead.
    histogram[90] = 7;
    EXPECT_EQ(otsu_threshold(histogram), 127);
}

TEST(Binarise, ThresholdAndPolarity) {
    // The levels 100 and 101 sit on either side of the threshold: 100 itself counts as dark. The
    // two polarities are exact complements, and even threshold 0 keeps level 0 on the dark side.
    GreyImage grey{4, 1, {0, 100, 101, 255}};
    EXPECT_EQ(binarise(grey, 100, Foreground::dark).pixels, (std::vector<uint8_t>{1, 1, 0, 0}));
    EXPECT_EQ(binarise(grey, 100, Foreground::light).pixels, (std::vector<uint8_t>{0, 0, 1, 1}));
    EXPECT_EQ(binarise(grey, 0, Foreground::dark).pixels, (std::vector<uint8_t>{1, 0, 0, 0}));
}

TEST(DecodeImage, NetpbmForms) {
    struct Case {
        std::string bytes;
        int width, height;
        std::vector<uint8_t> grey;
    };
    // In the bitmap forms a 1 is black, so it becomes grey 0, and P1 digits may run together. The
    // P2 maximum of 15 scales each level by 17, so 5 gives 85. P4 rows are padded to whole bytes:
    // 80 40 is ten pixels, black at both ends, with six bits ignored. Contents with zero bytes
    // carry an explicit length, or the string would end at the first of them.
    const Case cases[] = {
        {"P1\n# plain bitmap\n3 2\n0 1 0\n111", 3, 2, {255, 0, 255, 0, 0, 0}},
        {"P2 2 2 15\n0 15\n5 10\n", 2, 2, {0, 255, 85, 170}},
        {std::string("P4\n10 2\n") + std::string("\x80\x40\xff\xc0", 4), 10, 2, {0,   255, 255, 255, 255, 255, 255,
                                                                                 255, 255, 0,   0,   0,   0,   0,
                                                                                 0,   0,   0,   0,   0,   0}},
        {std::string("P5\n2 1\n65535\n") + std::string("\xff\xff\x00\x00", 4), 2, 1, {255, 0}},
        {std::string("P6\n1 1\n255\n") + std::string("\xff\x00\x00", 3), 1, 1, {76}},
    };
    for (const Case& c : cases) {
        GreyImage image;
        std::string error;
        ASSERT_TRUE(decode_image(std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()), image, error))
            << c.bytes.substr(0, 2) << ": " << error;
        EXPECT_EQ(image.width, c.width) << c.bytes.substr(0, 2);
        EXPECT_EQ(image.height, c.height) << c.bytes.substr(0, 2);
        EXPECT_EQ(image.grey, c.grey) << c.bytes.substr(0, 2);
    }
    GreyImage image;
    std::string error;
    // A row of 16 pixels takes two bytes, so four rows need eight, and one is there.
    const std::string truncated = "P4\n16 4\n\xff";
    EXPECT_FALSE(decode_image(std::vector<uint8_t>(truncated.begin(), truncated.end()), image, error));
    EXPECT_EQ(error, "truncated pixel data");
    const std::string junk = "not an image at all";
    EXPECT_FALSE(decode_image(std::vector<uint8_t>(junk.begin(), junk.end()), image, error));
    // Just the opening words are checked, since what follows comes from whichever decoder gave up
    // last.
    EXPECT_EQ(error.rfind("cannot decode", 0), 0u);
}

// The pixels of a plain bitmap file as the labellers' reader takes them,
// border included (read before the reader clears it).
std::vector<uint8_t> bitmapPixels(const std::string& path, int& w, int& h) {
    std::ifstream in(path);
    std::string magic, line;
    in >> magic;
    // This takes the rest of the magic number's line, so that peek() looks at the first character
    // of the next one. Without it peek() would see the line end and miss a comment.
    std::getline(in, line);
    while (in.peek() == '#') std::getline(in, line);
    in >> w >> h;
    // Spaces and line ends are dropped, so the digits may be spaced or packed. If the file did not
    // open, w and h keep the caller's values and the result is empty, which the callers' checks on
    // the pixel count turn into a failure.
    std::vector<uint8_t> pixels;
    for (char c; in.get(c);)
        if (c == '0' || c == '1') pixels.push_back(uint8_t(c - '0'));
    return pixels;
}

TEST(ConvertProgram, PngRoundTripWithThresholdPolarityAndOtsu) {
    // 8 x 6 grey levels: a dark 4 x 3 patch (30) on light paper (220) with one
    // mid-grey pixel (128).
    const int w = 8, h = 6;
    std::vector<uint8_t> grey(size_t(w * h), 220);
    for (int r = 1; r < 4; ++r)
        for (int c = 2; c < 6; ++c) grey[size_t(r * w + c)] = 30;
    // The pixel of 128 tells the given threshold from Otsu's. At 128 it joins the dark side, 13 of
    // 48 or 27.1%; at 30 it stays light. Otsu's choice is close: 12 * 36 * 187.4^2 is about 15.18
    // million after 30, against 13 * 35 * 182.5^2, about 15.15 million, after 128.
    grey[size_t(5 * w + 7)] = 128;
    ASSERT_TRUE(stbi_write_png(work("grey.png").c_str(), w, h, 1, grey.data(), w));

    struct Case {
        std::vector<std::string> options;
        std::function<uint8_t(uint8_t)> expected;
        std::string said;  // on standard error, after "tobitmap: <input>: "
    };
    // The warning starts with a line end because it follows the threshold report within one
    // expected text. It ends before the advice, which depends on the options: with --invert
    // already given, the advice is to run without it. Giving light and --invert together cancels
    // out, so dark is the foreground and no warning comes.
    const std::string toldHalf = "\ntobitmap: " + work("grey.png") +
                                 ": warning: the foreground is more than half of the image; if the objects are the ";
    const Case cases[] = {
        // Otsu: the lowest best split, after 30; 12 of the 48 pixels.
        {{},
         [](uint8_t g) { return uint8_t(g <= 30); },
         "threshold 30 (Otsu's), dark pixels are the foreground: 25.0% of 8 x 6"},
        {{"--threshold", "128"},
         [](uint8_t g) { return uint8_t(g <= 128); },
         "threshold 128 (given), dark pixels are the foreground: 27.1% of 8 x 6"},
        {{"--threshold", "128", "--foreground", "light"},
         [](uint8_t g) { return uint8_t(g > 128); },
         "threshold 128 (given), light pixels are the foreground: 72.9% of 8 x 6" + toldHalf +
             "dark parts, run again with --invert"},
        {{"--foreground", "light"},
         [](uint8_t g) { return uint8_t(g > 30); },
         "threshold 30 (Otsu's), light pixels are the foreground: 75.0% of 8 x 6" + toldHalf +
             "dark parts, run again with --invert"},
        {{"--invert"},
         [](uint8_t g) { return uint8_t(g > 30); },
         "threshold 30 (Otsu's), light pixels are the foreground: 75.0% of 8 x 6" + toldHalf +
             "dark parts, run again without --invert"},
        {{"--foreground", "light", "--invert"},
         [](uint8_t g) { return uint8_t(g <= 30); },
         "threshold 30 (Otsu's), dark pixels are the foreground: 25.0% of 8 x 6"},
        {{"--quiet", "--foreground", "light"}, [](uint8_t g) { return uint8_t(g > 30); }, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {TOBITMAP_PATH};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(work("grey.png"));
        argv.push_back(work("grey.pbm"));
        const ProcessResult run = runProcess(argv);
        ASSERT_EQ(run.status, 0) << run.err;
        // An empty expectation stands for no output at all, so --quiet must silence the warning as
        // well as the threshold report, although 75% of the image is foreground in that case.
        EXPECT_EQ(run.err, c.said.empty() ? "" : "tobitmap: " + work("grey.png") + ": " + c.said + "\n");
        int fw = 0, fh = 0;
        const std::vector<uint8_t> pixels = bitmapPixels(work("grey.pbm"), fw, fh);
        ASSERT_EQ(fw, w);
        ASSERT_EQ(fh, h);
        // The count is asserted before the loop because the loop indexes grey by the position in
        // pixels.
        ASSERT_EQ(pixels.size(), size_t(w * h));
        for (size_t p = 0; p < pixels.size(); ++p) EXPECT_EQ(pixels[p], c.expected(grey[p])) << "pixel " << p;
    }

    // The file is one the labellers read.
    ASSERT_EQ(runProcess({TOBITMAP_PATH, work("grey.png"), work("grey.pbm")}).status, 0);
    FILE* file = std::fopen(work("grey.pbm").c_str(), "r");
    ASSERT_NE(file, nullptr);
    // Besides its result, read_image leaves the image and its size in the globals checked below.
    // The 12 is the 4 x 3 patch, which lies clear of the border, so the reader's clearing of the
    // border takes nothing from it.
    const ReadResult read = read_image(file);
    std::fclose(file);
    ASSERT_TRUE(read) << read.reason;
    EXPECT_EQ(width, w);
    EXPECT_EQ(height, h);
    EXPECT_EQ(numObjects, 12);
    // The image outlives the call and is freed here; the global is then set to null so that no
    // later test in this process finds a dangling pointer.
    free_image(imgIn);
    imgIn = nullptr;
}

TEST(ConvertProgram, JpegTransparentPngAndBinaryPbm) {
    // JPEG of 16 x 16 black and white squares: lossy, but Otsu recovers them.
    const int w = 64, h = 32;
    std::vector<uint8_t> squares(size_t(w * h));
    // This makes 4 x 2 squares, the top left one black. Their sides of 16 line up with JPEG's 8 x
    // 8 blocks, so each block is flat and the loss stays far from the threshold.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) squares[size_t(r * w + c)] = ((r / 16 + c / 16) % 2) ? 255 : 0;
    ASSERT_TRUE(stbi_write_jpg(work("squares.jpg").c_str(), w, h, 1, squares.data(), 95));
    ASSERT_EQ(runProcess({TOBITMAP_PATH, work("squares.jpg"), work("squares.pbm")}).status, 0);
    int fw = 0, fh = 0;
    std::vector<uint8_t> pixels = bitmapPixels(work("squares.pbm"), fw, fh);
    ASSERT_EQ(pixels.size(), size_t(w * h));
    for (size_t p = 0; p < pixels.size(); ++p) EXPECT_EQ(pixels[p], squares[p] == 0) << "pixel " << p;

    // Black ink, half of it transparent: transparent counts as white paper.
    const uint8_t rgba[] = {0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255};
    // The four pixels are opaque black, fully transparent black, opaque black and opaque white.
    // The second must come out as background although its colour is black. The stride of 8 is two
    // pixels of four bytes.
    ASSERT_TRUE(stbi_write_png(work("alpha.png").c_str(), 2, 2, 4, rgba, 8));
    ASSERT_EQ(runProcess({TOBITMAP_PATH, "--threshold", "127", work("alpha.png"), work("alpha.pbm")}).status, 0);
    EXPECT_EQ(bitmapPixels(work("alpha.pbm"), fw, fh), (std::vector<uint8_t>{1, 0, 1, 0}));

    // Binary PBM: black bits stay foreground.
    writeText(work("raw.pbm"), std::string("P4\n3 2\n\xa0\x40", 9));
    // The bytes a0 and 40 begin with the bits 101 and 010, the two rows of three pixels; the other
    // five bits of each byte are padding.
    ASSERT_EQ(runProcess({TOBITMAP_PATH, work("raw.pbm"), work("plain.pbm")}).status, 0);
    EXPECT_EQ(bitmapPixels(work("plain.pbm"), fw, fh), (std::vector<uint8_t>{1, 0, 1, 0, 1, 0}));
}

TEST(ConvertProgram, Errors) {
    writeText(work("junk.png"), "junk");
    writeText(work("one.pgm"), "P2 1 1 255 0");
    // The option cases name a junk input on purpose: status 2 with the option's message shows that
    // the command line is judged before the file is read. The value " +7" and repeated options are
    // accepted, as that run gets as far as the missing file, while 0x10 is not. Thresholds stop at
    // 254 because 255 would put every level on the dark side.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{work("none.png"), work("x.pbm")}, 1, "tobitmap: " + work("none.png") + ": No such file or directory"},
        {{work("junk.png"), work("x.pbm")}, 1, "tobitmap: " + work("junk.png") + ": cannot decode"},
        {{work("one.pgm"), work("x.pbm")}, 1, "tobitmap: " + work("one.pgm") + ": image of 1 x 1 pixels"},
        {{"--threshold", "255", work("junk.png"), work("x.pbm")}, 2, "tobitmap: a threshold must be"},
        {{"--foreground", "grey", work("junk.png"), work("x.pbm")}, 2, "tobitmap: --foreground takes dark or light"},
        {{work("junk.png")}, 2, "tobitmap: two file names expected"},
        {{work("junk.png"), work("x.pbm"), "--threshold"}, 2, "tobitmap: option --threshold needs a value\n"},
        {{"--threshold", "3", "--threshold", " +7", "--quiet", "--quiet", work("none.png"), work("x.pbm")},
         1,
         "tobitmap: " + work("none.png") + ": No such file or directory"},
        {{"--threshold", "0x10", work("junk.png"), work("x.pbm")},
         2,
         "tobitmap: a threshold must be an integer from 0 to 254, not '0x10'"},
        {{"-x", work("junk.png"), work("x.pbm")}, 2, "tobitmap: unknown option -x\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {TOBITMAP_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProcessResult run = runProcess(argv);
        EXPECT_EQ(run.status, c.status) << c.message;
        EXPECT_EQ(run.err.find(c.message), 0u) << run.err;
    }
    const ProcessResult help = runProcess({TOBITMAP_PATH, "-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: tobitmap [--threshold T]", 0), 0u) << help.out;
    for (const char* option : {"--threshold T", "--foreground dark|light", "--invert", "--quiet", "--help"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

// ---- hostile files ------------------------------------------------------

std::vector<uint8_t> fileBytes(const std::string& path) {
    // The copy is in unsigned bytes, so the tests can patch single bytes with values such as 0xff
    // without sign trouble.
    const std::string text = slurp(path);
    return {text.begin(), text.end()};
}

// The offset of the first chunk or segment of a given kind, or npos.
size_t findBytes(const std::vector<uint8_t>& bytes, const std::string& what) {
    const std::vector<uint8_t> pattern(what.begin(), what.end());
    const auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
    // Callers add offsets to the result and write there, so each of them first asserts that it is
    // not npos.
    return at == bytes.end() ? std::string::npos : size_t(at - bytes.begin());
}

// Small files whose headers ask for far more than they hold, or that break
// the decoders, against both tools within a 256 MiB address space (without
// sanitizers, whose shadow memory needs more): each is refused with a reason,
// or turned into a picture, and nothing crashes.
TEST(HostileFiles, AreRefusedOrDrawnWithinASmallAddressSpace) {
    // A real 8 x 8 PNG whose first data chunk claims 2 GB.
    std::vector<uint8_t> grey(64, 200);
    ASSERT_TRUE(stbi_write_png(work("good.png").c_str(), 8, 8, 1, grey.data(), 8));
    std::vector<uint8_t> png = fileBytes(work("good.png"));
    const size_t idat = findBytes(png, "IDAT");
    ASSERT_NE(idat, std::string::npos);
    std::vector<uint8_t> hugeChunk = png;
    // A PNG chunk has its length in the four bytes before its type, highest byte first. 7f ff ff
    // ff is 2147483647, the largest length the format allows, so it fails for lack of data; ff ff
    // ff ff is out of range in itself. The two need different messages.
    hugeChunk[idat - 4] = 0x7f;
    hugeChunk[idat - 3] = hugeChunk[idat - 2] = hugeChunk[idat - 1] = 0xff;
    png[idat - 4] = png[idat - 3] = png[idat - 2] = png[idat - 1] = 0xff;
    // A real JPEG whose first Huffman table lists 510 codes.
    ASSERT_TRUE(stbi_write_jpg(work("good.jpg").c_str(), 8, 8, 1, grey.data(), 90));
    std::vector<uint8_t> jpeg = fileBytes(work("good.jpg"));
    const size_t dht = findBytes(jpeg, "\xff\xc4");
    ASSERT_NE(dht, std::string::npos);
    // After the two marker bytes come two of length and one of table class and number, so the 16
    // counts of codes per length start at offset 5. The last two, for 15 and 16 bits, become 255
    // each: 510 codes where a table may hold at most 256.
    jpeg[dht + 5 + 14] = jpeg[dht + 5 + 15] = 255;
    // The same cut short, and with a header of 40000 x 40000 pixels.
    const std::string good = slurp(work("good.jpg"));
    std::string hugeJpeg = good;
    const size_t sof = hugeJpeg.find("\xff\xc0");
    ASSERT_NE(sof, std::string::npos);
    // In the frame header the height is at offsets 5 and 6 and the width at 7 and 8, after the
    // marker, length and precision. Both become 9c 40, which is 40000.
    hugeJpeg[sof + 5] = hugeJpeg[sof + 7] = '\x9c';
    hugeJpeg[sof + 6] = hugeJpeg[sof + 8] = '\x40';

    std::vector<uint8_t> noisy(64 * 64);
    // Each value is 138 more than the one before, modulo 251, so neighbours differ and run-length
    // coding has no repeats to shorten. Half of the file then really lacks about half of the
    // pixels.
    for (size_t p = 0; p < noisy.size(); ++p) noisy[p] = uint8_t(p * 7919 % 251);
    std::string halfRunLengthTga;
    // The writer may hand over its output in several pieces, so the callback appends each one. It
    // captures nothing, as a plain function pointer is required, and gets the string through the
    // context argument.
    stbi_write_tga_to_func(
        [](void* out, void* data, int size) {
            static_cast<std::string*>(out)->append(static_cast<char*>(data), size_t(size));
        },
        &halfRunLengthTga, 64, 64, 1, noisy.data());
    halfRunLengthTga.resize(halfRunLengthTga.size() / 2);

    struct Case {
        const char* what;
        std::vector<std::string> tool;  // program and options
        std::string content;
        int status;
        std::string message;  // after "prog: path: "; empty for a written picture
    };
    // The sizes sit on either side of the 32-bit limit: 1048576 x 2047 is 2146435072 and passes
    // the size check, to fail on its missing data, while 1048576 x 2048 is 2147483648, one too
    // many. The label count 65536 x 32768 is that same number and must be printed without
    // wrapping. In the crop cases X + W would overflow a 64-bit integer, so the bounds have to be
    // checked without that sum.
    const Case cases[] = {
        {"netpbm header of 1048576 x 2047", {TOBITMAP_PATH}, "P5 1048576 2047 255\n", 1, "truncated pixel data"},
        {"plain netpbm header of 1048576 x 2047", {TOBITMAP_PATH}, "P1 1048576 2047\n0101", 1, "truncated pixel data"},
        {"netpbm header of 1048576 x 2048",
         {TOBITMAP_PATH},
         "P5 1048576 2048 255\n",
         1,
         "image of 1048576 x 2048 pixels is too large: at most 2147483647 pixels"},
        {"PNG chunk of 4 GB",
         {TOBITMAP_PATH},
         std::string(png.begin(), png.end()),
         1,
         "cannot decode: PNG unsigned integer out of range"},
        {"PNG chunk of 2 GB",
         {TOBITMAP_PATH},
         std::string(hugeChunk.begin(), hugeChunk.end()),
         1,
         "cannot decode: the file ends early"},
        {"JPEG table of 510 codes",
         {TOBITMAP_PATH},
         std::string(jpeg.begin(), jpeg.end()),
         1,
         "cannot decode: Bogus Huffman table definition"},
        {"JPEG cut short",
         {TOBITMAP_PATH},
         good.substr(0, good.size() - 40),
         1,
         "cannot decode: Premature end of JPEG file"},
        {"JPEG header of 40000 x 40000",
         {TOBITMAP_PATH},
         hugeJpeg,
         1,
         "cannot decode: Corrupt JPEG data: premature end of data segment"},
        // Run-length TGA of 12288 x 11568 in 17 bytes: stb would make up the pixels.
        {"cut TGA",
         {TOBITMAP_PATH},
         std::string("P\0\n\0\0\0\0\0\0\0\0\0\0\x30\x30\x2d ", 17),
         1,
         "cannot decode: truncated TGA (its pixels cannot fit in the file)"},
        {"TGA of 3 x 1 without its last pixel",
         {TOBITMAP_PATH},
         std::string("\0\0\2\0\0\0\0\0\0\0\0\0\3\0\1\0\x08\0\xff\0", 20),
         1,
         "cannot decode: truncated TGA (its pixels cannot fit in the file)"},
        // A BMP header of 3 x 15589149 pixels in 65 bytes.
        {"cut BMP",
         {TOBITMAP_PATH},
         std::string("\x42\x4d\x41\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00\x03\x00\x00\x00\x1d\xdf"
                     "\xed\x00\x01\x00\x10\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                     "\x00\x00\x00\x00\x00\x00",
                     54) +
             std::string(11, '\0'),
         1,
         "cannot decode: truncated BMP (its rows cannot fit in the file)"},
        // A GIF screen of 23000 x 23000 in 35 bytes: stb would make room for
        // 1.5 GB and tobitmap write 529 MB.
        {"GIF screen of 23000 x 23000",
         {TOBITMAP_PATH},
         std::string("GIF89a\xd8\x59\xd8\x59\0\0\0\x2c\0\0\0\0\1\0\1\0\0\2\2\x4c\x01\0\x3b", 29) + std::string(6, '\0'),
         1,
         "cannot decode: a GIF screen of 23000 x 23000 pixels, more than its 35 bytes of data can hold"},
        // Half of a run-length TGA of 64 x 64: stb would make up the other half.
        {"run-length TGA cut in half",
         {TOBITMAP_PATH},
         halfRunLengthTga,
         1,
         "cannot decode: truncated TGA (its data ends before its pixels do)"},
        {"label image header of 65536 x 32768",
         {COLOURISE_PATH},
         "P2\n65536 32768\n1\n0 0 1\n",
         1,
         "truncated: 2147483648 labels expected, 3 found"},
        {"label 2147483647", {COLOURISE_PATH}, "P2\n2 2\n1\n0 0 0 2147483647\n", 0, ""},
        {"crop past the end of a long",
         {COLOURISE_PATH, "--crop", "9223372036854775807,0,1,1"},
         "P2\n2 2\n1\n0 1 0 1\n",
         1,
         "crop 9223372036854775807,0,1,1 lies outside the 2 x 2 image"},
        {"crop wider than a long",
         {COLOURISE_PATH, "--crop", "1,1,9223372036854775807,9223372036854775807"},
         "P2\n2 2\n1\n0 1 0 1\n",
         1,
         "crop 1,1,9223372036854775807,9223372036854775807 lies outside the 2 x 2 image"},
    };
    for (const Case& c : cases) {
        // Every case uses the same two names, and neither ending tells the format, so the decoders
        // have the content alone to go by.
        const std::string in = work("hostile.in"), out = work("hostile.out");
        writeText(in, c.content);
        // A picture left by an earlier case would spoil the check below that a refused file leaves
        // no output.
        std::filesystem::remove(out);
        std::vector<std::string> argv = c.tool;
        argv.push_back(in);
        argv.push_back(out);
        ProcessOptions options;
        // 256L << 20 is 268435456 bytes. An allocation sized from a false header, such as 1.5 GB
        // for the GIF screen, cannot succeed under this limit.
        if (!kSanitized) options.addressSpaceLimit = 256L << 20;
        const ProcessResult run = runProcess(argv, options);
        // The programs open their messages with their bare name, so the folder is cut from the
        // path they were started by.
        const std::string program = std::filesystem::path(c.tool[0]).filename();
        // The signal is checked apart from the status, so a crash is reported as such and not just
        // as a wrong exit code.
        EXPECT_EQ(run.signal, 0) << c.what;
        EXPECT_EQ(run.status, c.status) << c.what << ": " << run.err;
        if (c.message.empty()) {
            EXPECT_EQ(run.err, "") << c.what;
            // The one case with an empty message is a 2 x 2 label image, hence the width of 2.
            // loadPng gives 0 if the output is absent or broken.
            EXPECT_EQ(loadPng(out).width, 2) << c.what;
        } else {
            EXPECT_EQ(run.err.rfind(program + ": " + in + ": " + c.message, 0), 0u) << c.what << ": " << run.err;
            EXPECT_FALSE(std::filesystem::exists(out)) << c.what;
        }
    }
}

// Labels with gaps keep the colours their numbers pick; only the colour
// state shrinks to the labels present.
TEST(Colours, CompactedLabelsKeepTheirColours) {
    LabelImage image{4, 1, 0, {0, 5, 2147483647, 5}};
    // The call does two things: it returns the distinct labels in ascending order, and it rewrites
    // the image so that each label is its position in that list, counted from 1. So 5 becomes 1,
    // 2147483647 becomes 2, and the background stays 0.
    const std::vector<int32_t> numbers = compact_labels(image);
    EXPECT_EQ(numbers, (std::vector<int32_t>{5, 2147483647}));
    EXPECT_EQ(image.labels, (std::vector<int32_t>{0, 1, 2, 1}));
    // This form takes the original numbers, one for each compact label. Entry 1 therefore has to
    // hold the colour that label 5 gets in the plain table, while the result needs room for two
    // labels and not for 2147483647.
    const std::vector<uint16_t> compacted = assign_colours(numbers, {});
    const std::vector<uint16_t> plain = assign_colours(40, {});
    EXPECT_EQ(compacted[1], plain[5]);
    // Labels 1 to n are left as they are.
    LabelImage dense{3, 1, 2, {2, 0, 1}};
    // The pixels come in the order 2, 0, 1, so numbering by first appearance would swap the two
    // labels; numbering by value leaves them alone.
    EXPECT_EQ(compact_labels(dense), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(dense.labels, (std::vector<int32_t>{2, 0, 1}));
}

}  // namespace
