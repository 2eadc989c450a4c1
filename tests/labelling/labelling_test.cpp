#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/labelling.h"
#include "tests/labelling/reference.h"
#include "tests/labelling/telling.h"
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

// The block loop passes over blocks without foreground 64 blocks (128
// columns) at a time, and runs the tree over each run of blocks that need
// it. Small patches of random pixels on a background elsewhere empty, placed
// at the first block, on both sides of each 64-block boundary and at the
// end of the row, in rows of odd and even widths, put a run's start and end
// at each of those places, across a block row boundary too, for every reader.
TEST(Labelling, PatchesAtTheEdgesOfRunsOfEmptyBlocks) {
    std::mt19937 generator(77);
    std::bernoulli_distribution foreground(0.5);
    for (int32_t cols : {131, 132, 133, 134, 135, 136, 259, 260, 261, 262, 390, 391}) {
        std::vector<int32_t> anchors{2, 3};
        for (int32_t boundary = 130; boundary + 4 < cols; boundary += 128)
            for (int32_t c = boundary - 5; c <= boundary + 4; ++c) anchors.push_back(c);
        for (int32_t c = cols - 10; c <= cols - 3; ++c) anchors.push_back(c);
        for (int32_t rows : {7, 10}) {
            for (int32_t anchor : anchors)
                for (int trial = 0; trial < 12; ++trial) {
                    Image image{cols, rows, std::vector<int32_t>(size_t(cols) * size_t(rows), 0)};
                    const int32_t top = 2 + trial % 3;  // patches start in either row of a block row
                    for (int32_t r = top; r < std::min(top + 4, rows - 2); ++r)
                        for (int32_t c = anchor; c < std::min(anchor + 6, cols - 2); ++c)
                            image.at(r, c) = foreground(generator);
                    checkBoth(image, std::to_string(cols) + " x " + std::to_string(rows) + ", patch at row " +
                                         std::to_string(top) + " column " + std::to_string(anchor) + ", trial " +
                                         std::to_string(trial));
                    if (HasFatalFailure()) return;
                }
        }
    }
}

// Wide, mostly empty images: long runs of empty blocks, lines and dots that
// end at the last block of a row, and sparse dots, at odd and even widths.
TEST(Labelling, WideSparseImages) {
    uint32_t seed = 9000;
    for (int32_t cols : {300, 517, 1030, 1031})
        for (int32_t rows : {9, 40}) {
            for (double density : {0.001, 0.01, 0.03}) {
                Image image = randomImage(cols, rows, density, seed++);
                // A horizontal line that ends at the row's last pixel inside
                // the border, and one that crosses a 64-block boundary.
                for (int32_t c = cols - 40; c < cols - 2; ++c) image.at(4, c) = 1;
                for (int32_t c = 120; c < 140; ++c) image.at(rows - 3, c) = 1;
                checkBoth(image, "seed " + std::to_string(seed));
                if (HasFatalFailure()) return;
            }
        }
}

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
    for (const char* ch = instance.param.what; *ch; ++ch)
        name += std::isalnum(static_cast<unsigned char>(*ch)) ? *ch : '_';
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
