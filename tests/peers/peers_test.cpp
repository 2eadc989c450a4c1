#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "examples/union_find.h"
#include "peers/peers.h"
#include "tests/support/images.h"

namespace {

// Provisional labels the pixel scan issues: one per foreground pixel whose
// four scanned neighbours (up-left, up, up-right, left) are all background.
int32_t pixelScanNewLabels(const Image& image) {
    int32_t count = 0;
    for (int32_t row = 1; row < image.height; ++row)
        for (int32_t col = 1; col + 1 < image.width; ++col)
            count += image.at(row, col) && !image.at(row - 1, col - 1) && !image.at(row - 1, col) &&
                     !image.at(row - 1, col + 1) && !image.at(row, col - 1);
    return count;
}

// Provisional labels the run scan issues: one per run with no foreground
// pixel above it or diagonally above either end.
int32_t runScanNewLabels(const Image& image) {
    int32_t count = 0;
    for (int32_t row = 1; row < image.height; ++row)
        for (int32_t col = 1; col + 1 < image.width; ++col) {
            if (!image.at(row, col) || image.at(row, col - 1)) continue;  // not a run's first pixel
            int32_t end = col;
            while (image.at(row, end)) ++end;
            bool touches = false;
            for (int32_t x = col - 1; x <= end; ++x) touches = touches || image.at(row - 1, x);
            count += !touches;
        }
    return count;
}

struct Peer {
    const char* name;
    bool (*routine)();
    int32_t (*provisional)(const Image&);  // expected numLabelProv; null: the number of components
};

void PrintTo(const Peer& peer, std::ostream* out) { *out << peer.name; }

const Peer kPeers[] = {
    {"Varnel", varnel, pixelScanNewLabels},
    {"Dorvik", dorvik, nullptr},
    {"Quelto", quelto, runScanNewLabels},
    {"Mirran", mirran, nullptr},
    // The example labeller of examples/, held to the same tests.
    {"UnionFind", union_find_labelling, pixelScanNewLabels},
};

// Labels that split the pixels exactly as `expected` (labels 0..components)
// does: one label per expected component and back, background on background.
testing::AssertionResult samePartition(const Image& image, const std::vector<int32_t>& got,
                                       const std::vector<int32_t>& expected, int32_t components) {
    if (got.size() != expected.size())
        return testing::AssertionFailure() << got.size() << " labels for " << expected.size() << " pixels";
    // Any label of a correct result is at most the number of pixels.
    const int32_t most = int32_t(got.size());
    std::vector<int32_t> forward(size_t(components) + 1, -1), backward(size_t(most) + 1, -1);
    forward[0] = backward[0] = 0;
    for (size_t k = 0; k < got.size(); ++k) {
        const auto where = [&] {
            const size_t cols = size_t(image.width);
            return "pixel (" + std::to_string(k / cols) + ", " + std::to_string(k % cols) + ") ";
        };
        if (got[k] < 0 || got[k] > most) return testing::AssertionFailure() << where() << "has label " << got[k];
        int32_t& f = forward[size_t(expected[k])];
        int32_t& b = backward[size_t(got[k])];
        if (f < 0) f = got[k];
        if (b < 0) b = expected[k];
        if (f != got[k] || b != expected[k])
            return testing::AssertionFailure()
                   << where() << "has label " << got[k] << " where reference component " << expected[k]
                   << " goes with label " << f << " and label " << got[k] << " with component " << b;
    }
    return testing::AssertionSuccess();
}

class Peers : public testing::TestWithParam<Peer> {
protected:
    // `what` names the image in failure messages; it is built only on failure.
    template <class What>
    void check(const Image& image, What what) {
        const Peer& peer = GetParam();
        const Labelling reference = referenceLabels(image);
        const Labelling result = runRoutine(peer.routine, image);
        ASSERT_EQ(result.labels.size(), image.pixels.size()) << what() << ": the routine failed";
        ASSERT_TRUE(samePartition(image, result.labels, reference.labels, reference.lastLabel)) << what();
        ASSERT_EQ(result.lastLabel, reference.lastLabel) << what();
        ASSERT_EQ(result.labels, pixelRasterNumbering(reference)) << what() << ": not in pixel-raster order";
        const int32_t provisional = peer.provisional ? peer.provisional(image) : reference.lastLabel;
        ASSERT_EQ(result.numLabelProv, provisional) << what();
    }

    // Every interior of the given size inside the background border.
    void everyInterior(int32_t cols, int32_t rows) {
        Image image{cols + 4, rows + 4, std::vector<int32_t>(size_t(cols + 4) * size_t(rows + 4), 0)};
        const uint32_t interiors = 1u << (cols * rows);
        for (uint32_t bits = 0; bits < interiors; ++bits) {
            for (int32_t k = 0; k < cols * rows; ++k) image.at(2 + k / cols, 2 + k % cols) = (bits >> k) & 1;
            check(image, [&] {
                return std::to_string(cols) + "x" + std::to_string(rows) + " interior " + std::to_string(bits);
            });
            if (HasFatalFailure()) return;
        }
    }
};

TEST_P(Peers, EveryInteriorOfAtMostSixteenPixels) {
    for (int32_t cols = 1; cols <= 16; ++cols)
        for (int32_t rows = 1; cols * rows <= 16; ++rows) {
            everyInterior(cols, rows);
            if (HasFatalFailure()) return;
        }
}

TEST_P(Peers, EveryInterior4x5) { everyInterior(4, 5); }
TEST_P(Peers, EveryInterior5x4) { everyInterior(5, 4); }

TEST_P(Peers, RandomImagesOfOddAndEvenSizes) {
    uint32_t seed = 1;
    for (int32_t size : {5, 6, 7, 8, 13, 32, 63, 100, 173, 300})
        for (int32_t other : {5, 6, 9, 64, 299})
            for (double density : {0.05, 0.2, 0.35, 0.5, 0.6, 0.65, 0.8, 0.95}) {
                if (size * other > 40000 && density != 0.6 && density != 0.95) continue;
                check(randomImage(size, other, density, seed), [&] { return "seed " + std::to_string(seed); });
                check(randomImage(other, size, density, seed + 1), [&] { return "seed " + std::to_string(seed + 1); });
                seed += 2;
                if (HasFatalFailure()) return;
            }
}

TEST_P(Peers, ImageTooSmallForAnInteriorIsAllBackground) {
    for (const auto& size : {std::pair{2, 2}, {4, 9}, {9, 4}, {2, 7}}) {
        const int32_t cols = size.first, rows = size.second;  // named, not bound: clang 14 cannot capture a binding
        Image image{cols, rows, std::vector<int32_t>(size_t(cols) * size_t(rows), 0)};
        check(image, [&] { return std::to_string(cols) + "x" + std::to_string(rows); });
        EXPECT_EQ(runRoutine(GetParam().routine, image).labels, std::vector<int32_t>(image.pixels.size(), 0));
    }
}

// Rows of '#' (foreground) and '.' (background), put inside the two-pixel border.
Image framed(std::initializer_list<std::string_view> rows) {
    const Image inner = parseImage(rows);
    Image image{inner.width + 4, inner.height + 4,
                std::vector<int32_t>(size_t(inner.width + 4) * size_t(inner.height + 4))};
    for (int32_t row = 0; row < inner.height; ++row)
        for (int32_t col = 0; col < inner.width; ++col) image.at(row + 2, col + 2) = inner.at(row, col);
    return image;
}

Image blankInterior(int32_t cols, int32_t rows) {
    return Image{cols + 4, rows + 4, std::vector<int32_t>(size_t(cols + 4) * size_t(rows + 4), 0)};
}

// A one-pixel-wide square spiral winding inwards, a one-pixel gap between turns.
Image spiral(int32_t side) {
    Image image = blankInterior(side, side);
    int32_t top = 0, left = 0, bottom = side - 1, right = side - 1;
    while (top <= bottom && left <= right) {
        for (int32_t col = left; col <= right; ++col) image.at(2 + top, 2 + col) = 1;
        for (int32_t row = top; row <= bottom; ++row) image.at(2 + row, 2 + right) = 1;
        if (top + 2 > bottom) break;
        for (int32_t col = left; col <= right; ++col) image.at(2 + bottom, 2 + col) = 1;
        for (int32_t row = top + 2; row <= bottom; ++row) image.at(2 + row, 2 + left) = 1;
        if (left + 2 > right - 2) break;
        image.at(2 + top + 2, 2 + left + 1) = 1;  // the step into the next turn
        top += 2;
        left += 2;
        bottom -= 2;
        right -= 2;
    }
    return image;
}

// Concentric square rings `thickness` wide with a one-pixel gap between them,
// so every ring lies in the hole of the one around it; a pixel or square in the middle.
Image nestedRings(int32_t side, int32_t thickness) {
    Image image = blankInterior(side, side);
    for (int32_t row = 0; row < side; ++row)
        for (int32_t col = 0; col < side; ++col) {
            const int32_t depth = std::min(std::min(row, col), std::min(side - 1 - row, side - 1 - col));
            image.at(2 + row, 2 + col) = depth % (thickness + 1) < thickness;
        }
    return image;
}

// Square lattice of one-pixel lines: one component with many one-pixel holes.
Image lattice(int32_t cells) {
    Image image = blankInterior(2 * cells + 1, 2 * cells + 1);
    for (int32_t row = 0; row <= 2 * cells; ++row)
        for (int32_t col = 0; col <= 2 * cells; ++col) image.at(2 + row, 2 + col) = row % 2 == 0 || col % 2 == 0;
    return image;
}

Image diagonal(int32_t length, bool rising) {
    Image image = blankInterior(length, length);
    for (int32_t k = 0; k < length; ++k) image.at(2 + (rising ? length - 1 - k : k), 2 + k) = 1;
    return image;
}

Image checkerboard(int32_t cols, int32_t rows) {
    Image image = blankInterior(cols, rows);
    for (int32_t row = 0; row < rows; ++row)
        for (int32_t col = 0; col < cols; ++col) image.at(2 + row, 2 + col) = (row + col) % 2;
    return image;
}

Image allForeground(int32_t cols, int32_t rows) {
    Image image{cols + 4, rows + 4, std::vector<int32_t>(size_t(cols + 4) * size_t(rows + 4), 1)};
    clearBorder(image);
    return image;
}

// One pixel in every 2x2 square, at its top left: as many components, and
// as many new labels, as any image of this size can have.
Image pixelPerSquare(int32_t cols, int32_t rows) {
    Image image = blankInterior(cols, rows);
    for (int32_t row = 0; row < rows; row += 2)
        for (int32_t col = 0; col < cols; col += 2) image.at(2 + row, 2 + col) = 1;
    return image;
}

// Teeth hanging from the bottom row: every tooth opens its own label, and the
// bar joins them from right to left as it reaches them.
Image upwardComb(int32_t teeth) {
    Image image = blankInterior(2 * teeth - 1, 6);
    for (int32_t k = 0; k < teeth; ++k)
        for (int32_t row = 0; row < 6; ++row) image.at(2 + row, 2 + 2 * k) = 1;
    for (int32_t col = 0; col < 2 * teeth - 1; ++col) image.at(2 + 5, 2 + col) = 1;
    return image;
}

struct Shape {
    const char* what;
    Image image;
    int32_t components;  // counted by hand
};

const std::vector<Shape> kShapes = {
    {"single pixels", framed({"#.#...#", ".......", "#...#..", "......#", ".#.#..."}), 8},
    {"only interior pixel", framed({"#"}), 1},
    {"a pixel per 2x2 square, odd sides", pixelPerSquare(63, 61), 32 * 31},
    {"a pixel per 2x2 square, even sides", pixelPerSquare(64, 62), 32 * 31},
    {"falling diagonal", diagonal(12, false), 1},
    {"rising diagonal", diagonal(12, true), 1},
    {"crossed diagonals", framed({"#...#", ".#.#.", "..#..", ".#.#.", "#...#"}), 1},
    {"diagonals meeting at a top corner", framed({"...#...", "..#.#..", ".#...#.", "#.....#"}), 1},
    {"diagonals meeting at a bottom corner", framed({"#.....#", ".#...#.", "..#.#..", "...#..."}), 1},
    {"one-pixel lines", framed({"######.#", "......#.", "#.#....#", "#.#.#..#", "#.....##"}), 4},
    {"runs touching only at corners, falling", framed({"##......", "..##....", "....##..", "......##"}), 1},
    {"runs touching only at corners, rising", framed({"......##", "....##..", "..##....", "##......"}), 1},
    {"runs one column apart", framed({"##.##", "..#..", "##.##"}), 1},
    {"runs that do not touch", framed({"##...##", "...#...", "##...##"}), 5},
    {"spiral 15", spiral(15), 1},
    {"spiral 22", spiral(22), 1},
    {"nested one-pixel rings", nestedRings(17, 1), 5},
    {"nested two-pixel rings", nestedRings(20, 2), 4},
    {"holes inside holes",
     framed({"###########", "#.........#", "#.#######.#", "#.#.....#.#", "#.#.###.#.#", "#.#.#.#.#.#", "#.#.###.#.#",
             "#.#.....#.#", "#.#######.#", "#.........#", "###########"}),
     3},
    {"a ring with a hole of one pixel", framed({"###", "#.#", "###"}), 1},
    {"holes meeting only at a corner", framed({"#####", "#.###", "##.##", "###.#", "#####"}), 1},
    {"a ring of diagonals", framed({"..#..", ".#.#.", "#...#", ".#.#.", "..#.."}), 1},
    {"lattice", lattice(9), 1},
    {"checkerboard", checkerboard(13, 10), 1},
    {"checkerboard one pixel high", checkerboard(35, 1), 17},
    {"all foreground", allForeground(31, 17), 1},
    {"upward comb", upwardComb(12), 1},
    // The ring's first pixel is at the right end of the top row: its left
    // side is met first on later rows and joined at the bottom, around a hole
    // holding two components, while another component starts left of it.
    {"a ring whose first pixel comes late",
     framed({"#.....####", ".....#...#", "....#..#.#", "...#.....#", "..#..#...#", ".#.......#", ".#########"}), 4},
    {"a hook around a late first pixel", framed({"....#....#", ".#..#....#", ".#..#....#", ".#.......#", ".#########"}),
     2},
    {"a U whose arms join under a separate stroke",
     framed({"#.......#", "#..###..#", "#.......#", "#.......#", "#########"}), 2},
};

TEST_P(Peers, ShapesThatBreakNaiveTracersAndRunJoiners) {
    for (const Shape& shape : kShapes) {
        check(shape.image, [&] { return std::string(shape.what); });
        if (HasFatalFailure()) return;
        EXPECT_EQ(runRoutine(GetParam().routine, shape.image).lastLabel, shape.components) << shape.what;
    }
}

// Numbering follows first pixels, not first 2x2 blocks: the pixel at row 2
// comes before the one at row 3 even though it lies further right.
TEST_P(Peers, ComponentsAreNumberedByFirstPixel) {
    Image image = blankInterior(22, 4);
    image.at(3, 10) = 1;
    image.at(2, 20) = 1;
    const Labelling result = runRoutine(GetParam().routine, image);
    EXPECT_EQ(result.labels[2 * 26 + 20], 1);
    EXPECT_EQ(result.labels[3 * 26 + 10], 2);
    EXPECT_EQ(result.lastLabel, 2);
}

INSTANTIATE_TEST_SUITE_P(All, Peers, testing::ValuesIn(kPeers),
                         [](const auto& instance) { return instance.param.name; });

}  // namespace
