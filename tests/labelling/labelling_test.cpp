#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/labelling.h"
#include "tests/labelling/reference.h"
#include "tests/support/images.h"

namespace {

// The labellers choose a pixel reader per block row, and on small images
// always load, so both readers are also checked on their own on every image.
// Both labellers, and both trees with each reader, against the reference
// labeller and the block counts: all must give the same label image, and
// sTessal never fewer provisional labels.
void checkBoth(const Image& image, const std::string& what) {
    const Labelling reference = referenceLabels(image);
    const BlockCounts counts = newLabelBlocks(image);
    const struct {
        const char* name;
        bool (*routine)();
        int32_t provisional;
    } runs[] = {
        {"Tessal", tessal, counts.fourNeighbour},
        {"sTessal", stessal, counts.threeNeighbour},
        {"Tessal loading", [] { return tessal_with(PixelReader::Loads); }, counts.fourNeighbour},
        {"Tessal fetching", [] { return tessal_with(PixelReader::Fetching); }, counts.fourNeighbour},
        {"sTessal loading", [] { return stessal_with(PixelReader::Loads); }, counts.threeNeighbour},
        {"sTessal fetching", [] { return stessal_with(PixelReader::Fetching); }, counts.threeNeighbour},
    };
    for (const auto& run : runs) {
        const Labelling result = runRoutine(run.routine, image);
        ASSERT_EQ(result.labels, reference.labels) << run.name << ", " << what;
        ASSERT_EQ(result.lastLabel, reference.lastLabel) << run.name << ", " << what;
        ASSERT_EQ(result.numLabelProv, run.provisional) << run.name << ", " << what;
    }
}

// Every interior of the given size inside the background border.
void everyInterior(int32_t cols, int32_t rows) {
    Image image{cols + 4, rows + 4, std::vector<int32_t>(size_t(cols + 4) * size_t(rows + 4), 0)};
    const uint32_t interiors = 1u << (cols * rows);
    for (uint32_t bits = 0; bits < interiors; ++bits) {
        for (int32_t k = 0; k < cols * rows; ++k) image.at(2 + k / cols, 2 + k % cols) = (bits >> k) & 1;
        checkBoth(image, std::to_string(cols) + "x" + std::to_string(rows) + " interior " + std::to_string(bits));
        if (testing::Test::HasFatalFailure()) return;
    }
}

TEST(Labelling, EverySmallInterior) {
    for (int32_t cols = 1; cols <= 16; ++cols)
        for (int32_t rows = 1; cols * rows <= 16; ++rows) {
            everyInterior(cols, rows);
            if (HasFatalFailure()) return;
        }
}

TEST(Labelling, EveryInterior4x5) { everyInterior(4, 5); }
TEST(Labelling, EveryInterior5x4) { everyInterior(5, 4); }

TEST(Labelling, RandomImagesOfOddAndEvenSizes) {
    uint32_t seed = 1;
    for (int32_t size : {5, 6, 7, 8, 13, 32, 63, 100, 173, 300})
        for (int32_t other : {5, 6, 9, 64, 301})
            for (double density : {0.05, 0.2, 0.35, 0.5, 0.65, 0.8, 0.95}) {
                if (size * other > 40000 && density != 0.5 && density != 0.95) continue;
                checkBoth(randomImage(size, other, density, seed), "seed " + std::to_string(seed));
                checkBoth(randomImage(other, size, density, seed + 1), "seed " + std::to_string(seed + 1));
                seed += 2;
                if (HasFatalFailure()) return;
            }
}

// The final pass writes groups of blocks, then single blocks up to the end of
// the row: every width from 5 to 70 puts the last group and the remainder at
// another place, with rows starting at every alignment.
TEST(Labelling, EveryWidthUpTo70) {
    uint32_t seed = 5000;
    for (int32_t cols = 5; cols <= 70; ++cols)
        for (int32_t rows : {5, 8, 11})
            for (double density : {0.1, 0.5, 0.9}) {
                checkBoth(randomImage(cols, rows, density, seed), "seed " + std::to_string(seed));
                ++seed;
                if (HasFatalFailure()) return;
            }
}

Image blank(int32_t cols, int32_t rows) { return Image{cols, rows, std::vector<int32_t>(size_t(cols) * size_t(rows), 0)}; }

Image withPixels(int32_t cols, int32_t rows, std::initializer_list<std::pair<int32_t, int32_t>> pixels) {
    Image image = blank(cols, rows);
    for (auto [row, col] : pixels) image.at(row, col) = 1;
    return image;
}

Image allForeground(int32_t cols, int32_t rows) {
    Image image{cols, rows, std::vector<int32_t>(size_t(cols) * size_t(rows), 1)};
    clearBorder(image);
    return image;
}

Image checkerboard(int32_t cols, int32_t rows) {
    Image image = blank(cols, rows);
    for (int32_t row = 0; row < rows; ++row)
        for (int32_t col = 0; col < cols; ++col) image.at(row, col) = (row + col) % 2;
    clearBorder(image);
    return image;
}

// Vertical strokes in columns 2, 4, 6, ... of the interior, joined along the
// interior's last row.
Image strokes(int32_t cols, int32_t rows) {
    Image image = blank(cols, rows);
    for (int32_t col = 2; col < cols - 2; col += 2)
        for (int32_t row = 2; row < rows - 2; ++row) image.at(row, col) = 1;
    for (int32_t col = 2; col < cols - 2; ++col) image.at(rows - 3, col) = 1;
    return image;
}

// Five blocks along a diagonal rising to the right, each holding its s and p.
Image staircase() {
    Image image = blank(16, 14);
    for (int32_t step = 0; step < 5; ++step) {
        const int32_t r = 10 - 2 * step, c = 2 + 2 * step;
        image.at(r + 1, c) = 1;  // s
        image.at(r, c + 1) = 1;  // p
    }
    return image;
}

struct Telling {
    const char* what;
    Image image;
    int32_t lastLabel;
    int32_t provisionalFour;   // Tessal's numLabelProv
    int32_t provisionalThree;  // sTessal's numLabelProv
};

const std::vector<Telling> kTelling = {
    {"10x10, a block touching three classes", withPixels(10, 10, {{3, 3}, {3, 6}, {5, 3}, {4, 4}, {4, 5}}), 1, 3,
     3},
    {"all foreground 5x5", allForeground(5, 5), 1, 1, 1},
    {"all foreground 6x9", allForeground(6, 9), 1, 1, 1},
    {"all foreground 37x22", allForeground(37, 22), 1, 1, 1},
    {"checkerboard 12x11", checkerboard(12, 11), 1, 1, 1},
    {"checkerboard 7x6", checkerboard(7, 6), 1, 1, 1},
    {"checkerboard one pixel high", checkerboard(40, 5), 18, 18, 18},
    {"47x33 strokes", strokes(47, 33), 1, 22, 22},
    {"a U of two strokes", withPixels(12, 12, {{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {2, 7}, {3, 7}, {4, 7},
                                               {5, 7}, {6, 7}, {6, 4}, {6, 5}, {6, 6}}),
     1, 2, 2},
    {"staircase", staircase(), 1, 1, 5},
    {"p below and left of k", withPixels(10, 8, {{3, 4}, {4, 3}}), 1, 1, 2},
    {"lone t with n and i set", withPixels(10, 10, {{4, 5}, {3, 6}, {5, 7}}), 2, 2, 3},
    {"lone t with n, i and h set", withPixels(10, 10, {{4, 5}, {3, 6}, {3, 5}, {5, 7}}), 2, 2, 2},
};

class TellingImages : public testing::TestWithParam<Telling> {};

TEST_P(TellingImages, LabelLikeTheReferenceWithTheExpectedCounts) {
    const Telling& c = GetParam();
    checkBoth(c.image, c.what);
    const Labelling four = runRoutine(tessal, c.image);
    const Labelling three = runRoutine(stessal, c.image);
    EXPECT_EQ(four.lastLabel, c.lastLabel);
    EXPECT_EQ(four.numLabelProv, c.provisionalFour);
    EXPECT_EQ(three.numLabelProv, c.provisionalThree);
}

INSTANTIATE_TEST_SUITE_P(Cases, TellingImages, testing::ValuesIn(kTelling), [](const auto& instance) {
    std::string name;
    for (const char* ch = instance.param.what; *ch; ++ch) name += std::isalnum(static_cast<unsigned char>(*ch)) ? *ch : '_';
    return name;
});

TEST(Labelling, ComponentsAreNumberedByFirstBlockNotFirstPixel) {
    const Image image = withPixels(26, 8, {{3, 10}, {2, 20}});
    for (bool (*routine)() : {tessal, stessal}) {
        const Labelling result = runRoutine(routine, image);
        EXPECT_EQ(result.labels[3 * 26 + 10], 1);
        EXPECT_EQ(result.labels[2 * 26 + 20], 2);
        EXPECT_EQ(result.lastLabel, 2);
    }
}

TEST(Labelling, OnlyInteriorPixel) {
    const Labelling result = runRoutine(tessal, withPixels(5, 5, {{2, 2}}));
    std::vector<int32_t> expected(25, 0);
    expected[12] = 1;
    EXPECT_EQ(result.labels, expected);
    EXPECT_EQ(result.lastLabel, 1);
}

}  // namespace
