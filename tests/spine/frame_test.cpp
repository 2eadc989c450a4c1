#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/monotonic.h"
#include "engine/pass_frame.h"
#include "tests/support/images.h"

namespace {

TEST(Clock, ElapsedMilliseconds) {
    struct Case {
        timeval start, stop;
        double ms;
    };
    const Case cases[] = {
        {{100, 999000}, {101, 1500}, 2.5},  // negative microsecond difference
        {{5, 0}, {5, 0}, 0.0},
        {{7, 250}, {7, 1250}, 1.0},
        {{1, 500000}, {3, 0}, 1500.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(elapsed_ms(c.start, c.stop), c.ms);
}

// Every block the first pass visits, for a given image size.
std::vector<std::pair<int32_t, int32_t>> visited(int32_t cols, int32_t rows) {
    ImageMatrix in = allocate_image(rows, cols), out = allocate_image(rows, cols);
    std::swap(imgIn, in);
    std::swap(imgOut, out);
    width = cols;
    height = rows;
    std::vector<std::pair<int32_t, int32_t>> blocks;
    first_pass([&](BlockMask& mask) { blocks.push_back({int32_t(mask.rowM - imgIn[0]) / cols, mask.col}); });
    std::swap(imgIn, in);
    std::swap(imgOut, out);
    free_image(in);
    free_image(out);
    return blocks;
}

TEST(FirstPass, VisitsBlocksInsideTheBorderInBlockRasterOrder) {
    for (int32_t cols = 2; cols <= 9; ++cols)
        for (int32_t rows = 2; rows <= 9; ++rows) {
            std::vector<std::pair<int32_t, int32_t>> expected;
            for (int32_t r = 2; r + 2 < rows; r += 2)
                for (int32_t c = 2; c + 2 < cols; c += 2) expected.push_back({r, c});
            EXPECT_EQ(visited(cols, rows), expected) << cols << " x " << rows;
            if (cols < 5 || rows < 5) {
                EXPECT_TRUE(expected.empty());
            }
        }
}

// The tree's pixels come as bits fetched four columns at a time. Every
// nonzero value is foreground, however large or negative; columns from the
// row's width on count as background and are never read: the rows here are
// exactly `cols` long, so a read past one is caught by the sanitizer build.
TEST(BlockMask, BackgroundBitsMarkExactlyTheZeroCells) {
    const int32_t values[] = {0,     0,     0,     1,     -1,     2,      255,     256,
                              32767, 32768, 65535, 65536, -32768, -32769, INT_MIN, INT_MAX};
    std::mt19937 generator(3);
    for (int32_t cols = 1; cols <= 9; ++cols)
        for (int round = 0; round < 40; ++round) {
            std::vector<std::vector<int32_t>> rows(4, std::vector<int32_t>(size_t(cols)));
            for (auto& row : rows)
                for (int32_t& cell : row) cell = values[generator() % std::size(values)];
            for (int32_t c = 0; c <= cols; ++c) {
                uint32_t expected = 0;
                for (uint32_t y = 0; y < 4; ++y)
                    for (uint32_t k = 0; k < 4; ++k) {
                        const int32_t x = c + int32_t(k);
                        if (x >= cols || rows[y][size_t(x)] == 0) expected |= 1u << (4 * y + k);
                    }
                EXPECT_EQ(background_bits(rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(), c, cols),
                          expected)
                    << "cols " << cols << ", c " << c;
            }
        }
}

// The foreground map's word against the blocks' pixels one by one, for every
// count of blocks and with values whose zeroness a careless vector pack
// would get wrong; the rows are exactly as long as the blocks need, so a
// read past them is caught by the sanitizer build.
TEST(FirstPass, ForegroundWordMarksExactlyTheBlocksWithForeground) {
    const int32_t values[] = {1, -1, 2, 65536, -65536, 32768, -32769, INT32_MIN, INT32_MAX};
    std::mt19937 generator(8);
    for (int32_t count = 1; count <= 64; ++count)
        for (int trial = 0; trial < 60; ++trial) {
            const int32_t c = 2 + int32_t(generator() % 3);
            std::vector<int32_t> top(size_t(c + 2 * count), 0), bottom(top.size(), 0);
            const uint32_t sparseness = 1 + uint32_t(generator() % 40);  // from nearly full to nearly empty
            for (auto* row : {&top, &bottom})
                for (int32_t& cell : *row)
                    if (generator() % sparseness == 0) cell = values[generator() % std::size(values)];
            uint64_t expected = 0;
            for (int32_t k = 0; k < count; ++k) {
                const size_t x = size_t(c + 2 * k);
                if (top[x] != 0 || top[x + 1] != 0 || bottom[x] != 0 || bottom[x + 1] != 0)
                    expected |= uint64_t{1} << k;
            }
            ASSERT_EQ(foreground_word(top.data(), bottom.data(), c, count), expected) << "count " << count;
        }
}

// The column bits of every block row against the pixels one by one, with
// values whose zeroness a careless vector pack would get wrong, on widths
// around the passes' steps of 16 columns, with and without the map; then
// every letter ColumnMask gives the trees against the pixel BlockMask loads.
TEST(FirstPass, ColumnBitsHoldEachColumnsFourRowsAndTheMap) {
    const int32_t values[] = {1, -1, 2, 255, 256, 65536, -65536, 32768, -32769, INT32_MIN, INT32_MAX};
    std::mt19937 generator(5);
    for (int32_t cols : {5, 6, 7, 17, 18, 19, 20, 33, 34, 35, 129, 130, 131, 146, 200})
        for (int trial = 0; trial < 4; ++trial) {
            const int32_t rows = 9 + 2 * trial;
            ImageMatrix in = allocate_image(rows, cols), out = allocate_image(rows, cols);
            const uint32_t sparseness = 1 + uint32_t(generator() % 6);
            std::fill(in[0], in[0] + size_t(rows) * size_t(cols), 0);
            std::fill(out[0], out[0] + size_t(rows) * size_t(cols), 0);
            for (int32_t y = 2; y < rows - 2; ++y)
                for (int32_t x = 2; x < cols - 2; ++x)
                    if (generator() % sparseness == 0) in[y][x] = values[generator() % std::size(values)];
            std::swap(imgIn, in);
            std::swap(imgOut, out);
            width = cols;
            height = rows;
            ASSERT_TRUE(create_block_map());
            const auto pixel = [](int32_t y, int32_t x) { return y >= 0 && imgIn[y][x] != 0; };
            for (int32_t r = 2; r + 2 < rows; r += 2) {
                SCOPED_TRACE("cols " + std::to_string(cols) + ", row " + std::to_string(r));
                const bool mapped = (r / 2) % 2 == 1;
                uint8_t* const bits = column_bits_row(r);
                const int32_t groups = read_block_row(bits, r == 2 ? nullptr : column_bits_row(r - 2), imgIn[r],
                                                      imgIn[r + 1], cols, map_row(r), mapped);
                for (int32_t x = 0; x < columnBitsStride; ++x) {
                    uint32_t expected = 0;
                    for (uint32_t j = 0; j < 4 && x < cols; ++j)
                        if (pixel(r - 2 + int32_t(j), x)) expected |= 1u << j;
                    ASSERT_EQ(bits[x], expected) << "column " << x;
                }
                EXPECT_EQ(row_mapped(map_row(r)), mapped);
                if (mapped) {
                    int32_t withForeground = 0;
                    const auto* groupBits = reinterpret_cast<const uint8_t*>(map_row(r));
                    for (int32_t g = 0; g < 8 * foregroundWords; ++g) withForeground += groupBits[g] != 0;
                    EXPECT_EQ(groups, withForeground);
                    for (int32_t k = 0; k < 64 * foregroundWords; ++k) {
                        const int32_t c = 2 + 2 * k;
                        const bool here = k < blocks_per_row(cols) &&
                                          (pixel(r, c) || pixel(r, c + 1) || pixel(r + 1, c) || pixel(r + 1, c + 1));
                        ASSERT_EQ((map_row(r)[k / 64] >> (k % 64) & 1u) != 0, here) << "block " << k;
                    }
                }
                for (int32_t c = 2; c + 2 < cols; c += 2) {
                    const BlockMask loads{imgIn[r - 2],  imgIn[r - 1], imgIn[r], imgIn[r + 1],
                                          imgOut[r - 2], imgOut[r],    cols,     c};
                    ColumnMask m{loads, bits};
                    m.start_at(c);
                    m.move_to(c);
                    const bool letters[] = {m.a(), m.b(), m.c(), m.d(), m.e(), m.f(), m.g(), m.h(), m.i(), m.j(),
                                            m.k(), m.l(), m.m(), m.n(), m.o(), m.p(), m.q(), m.r(), m.s(), m.t()};
                    const bool expected[] = {loads.a(), loads.b(), loads.c(), loads.d(), loads.e(),
                                             loads.f(), loads.g(), loads.h(), loads.i(), loads.j(),
                                             loads.k(), loads.l(), loads.m(), loads.n(), loads.o(),
                                             loads.p(), loads.q(), loads.r(), loads.s(), loads.t()};
                    for (size_t letter = 0; letter < std::size(letters); ++letter)
                        ASSERT_EQ(letters[letter], expected[letter])
                            << "block " << c << ", letter " << char('a' + letter);
                }
            }
            free_block_map();
            std::swap(imgIn, in);
            std::swap(imgOut, out);
            free_image(in);
            free_image(out);
        }
}

// The trees that say which blocks they do nothing for are passed over the
// groups of eight blocks of a mapped row where they would do nothing, and
// run on every block of the others and of the rows left out of the map, in
// block-raster order. The first block row and every eighth are mapped, and a
// row is left out only below a row whose groups hold foreground in seven
// eighths or more; a mapped row's words hold every block's foreground bit.
// A tree that records the blocks it is run on and says, with kIdle, which
// blocks it does nothing for.
template <IdleBlocks idle>
struct RecordingTree {
    static constexpr IdleBlocks kIdle = idle;
    std::vector<std::pair<int32_t, int32_t>>* blocks;
    void operator()(BlockMask& mask) const { blocks->push_back({int32_t(mask.rowM - imgIn[0]) / width, mask.col}); }
};

TEST(FirstPass, RunsATreeOnlyOnTheBlocksItActsOn) {
    std::mt19937 generator(21);
    for (int32_t cols : {5, 6, 9, 130, 131, 132, 133, 260, 261, 400})
        for (double density : {0.0, 0.01, 0.05, 0.3, 1.0}) {
            // Rows past the first dense row that is mapped all the same.
            const int32_t rows = 2 * kDenseMappedEvery + 12;
            Image image = randomImage(cols, rows, density, uint32_t(generator()));
            ImageMatrix in = allocate_image(rows, cols), out = allocate_image(rows, cols);
            std::copy(image.pixels.begin(), image.pixels.end(), in[0]);
            std::swap(imgIn, in);
            std::swap(imgOut, out);
            width = cols;
            height = rows;
            ASSERT_TRUE(create_block_map());
            std::vector<std::pair<int32_t, int32_t>> ranBackground, ranAfter;
            first_pass(RecordingTree<IdleBlocks::Background>{&ranBackground}, PixelReader::Loads);
            first_pass(RecordingTree<IdleBlocks::BackgroundAfterBackground>{&ranAfter}, PixelReader::Loads);
            // Each pass left the map as it ran; the two trees see the same rows.
            std::vector<std::pair<int32_t, int32_t>> withForeground, withForegroundOrAfter;
            bool denseAbove = false;
            for (int32_t r = 2; r + 2 < rows; r += 2) {
                std::vector<int32_t> columns;
                std::vector<bool> here;
                for (int32_t c = 2; c + 2 < cols; c += 2) {
                    columns.push_back(c);
                    here.push_back(image.at(r, c) || image.at(r, c + 1) || image.at(r + 1, c) ||
                                   image.at(r + 1, c + 1));
                }
                const bool mapped = row_mapped(map_row(r));
                if (r == 2 || (r / 2) % kDenseMappedEvery == 1) {
                    EXPECT_TRUE(mapped) << "block row " << r;
                }
                if (!mapped) {
                    EXPECT_TRUE(denseAbove) << "block row " << r;
                }
                int32_t groupsWithForeground = 0, groups = 0;
                for (size_t first = 0; first < here.size(); first += 8) {
                    const size_t end = std::min(first + 8, here.size());
                    const bool any = std::find(here.begin() + long(first), here.begin() + long(end), true) !=
                                     here.begin() + long(end);
                    const bool after = first > 0 && here[first - 1];
                    groupsWithForeground += any;
                    ++groups;
                    for (size_t k = first; k < end; ++k) {
                        if (any || !mapped) withForeground.push_back({r, columns[k]});
                        if (any || after || !mapped) withForegroundOrAfter.push_back({r, columns[k]});
                    }
                }
                if (mapped) {
                    denseAbove = 8 * groupsWithForeground >= 7 * groups;
                    for (size_t k = 0; k < here.size(); ++k)
                        EXPECT_EQ(((map_row(r)[k / 64] >> (k % 64)) & 1u) != 0, here[k]) << "block " << r << ", " << k;
                }
            }
            EXPECT_EQ(ranBackground, withForeground) << cols << " x " << rows << " at " << density;
            EXPECT_EQ(ranAfter, withForegroundOrAfter) << cols << " x " << rows << " at " << density;
            free_block_map();
            std::swap(imgIn, in);
            std::swap(imgOut, out);
            free_image(in);
            free_image(out);
        }
}

// The block loop picks its pixel reader by how often neighbour pixels of a
// row differ: the pairs inside the border, every one while there are at
// most 64 of them, and any nonzero value is foreground.
TEST(FirstPass, SampledChangeCountsDifferingNeighbourPairsInside) {
    const auto row = [](const std::vector<int32_t>& cells) {
        return sampled_change(cells.data(), int32_t(cells.size()));
    };
    // Width 10: the pairs (2,3) .. (6,7); the border cells never count.
    EXPECT_EQ(row({1, 1, 0, 0, 0, 0, 0, 0, 1, 1}), 0);
    EXPECT_EQ(row({0, 0, 1, 0, 1, 1, 0, 0, 0, 0}), 3 * 256 / 5);
    EXPECT_EQ(row({0, 0, 7, 0, -1, 1, 0, 0, 0, 0}), 3 * 256 / 5);
    EXPECT_EQ(row({0, 0, 1, 1, 1, 1, 1, 1, 0, 0}), 0);
    EXPECT_EQ(row({0, 0, 1, 0, 1, 0, 1, 0, 0, 0}), 256);
    // Too narrow for a pair inside the border.
    EXPECT_EQ(row({0, 1, 0, 1, 0}), 0);
    EXPECT_EQ(row({0, 0, 1, 0, 0, 0}), 256);
    // From 64 pairs on, eight runs of eight pairs, evenly spaced.
    std::vector<int32_t> alternating(4096);
    for (size_t c = 0; c < alternating.size(); ++c) alternating[c] = c % 2 == 0;
    EXPECT_EQ(row(alternating), 256);
    std::vector<int32_t> blank(4096, 0);
    EXPECT_EQ(row(blank), 0);
    // 4091 pairs: runs from (2,3), (585,586), (1168,1169) .. (4085,4086), so
    // the last run ends at the last pair inside the border, (4092,4093).
    const auto step = [&](size_t from) {
        std::vector<int32_t> cells(4096, 0);
        for (size_t c = from; c < cells.size(); ++c) cells[c] = 1;
        return row(cells);
    };
    EXPECT_EQ(step(3), 256 / 64);
    EXPECT_EQ(step(4093), 256 / 64);
    EXPECT_EQ(step(4086), 256 / 64);
    EXPECT_EQ(step(4085), 0);  // (4084,4085) lies between runs
    EXPECT_EQ(step(1169), 256 / 64);
    EXPECT_EQ(step(1168), 0);
    EXPECT_EQ(step(1177), 0);  // (1176,1177) is past the run at 1168
    // 64 pairs exactly: the runs tile them.
    std::vector<int32_t> narrow(69, 0);
    for (size_t c = 40; c < narrow.size(); ++c) narrow[c] = 1;
    EXPECT_EQ(row(narrow), 256 / 64);
}

// The level moves an eighth of the way towards each row's change (truncated
// eighths), and the reader changes only past 64 +- 8.
TEST(FirstPass, RowChoiceFollowsTheSmoothedChangeWithAMargin) {
    struct Case {
        const char* what;
        std::vector<int32_t> changes;
        std::string fetches;  // the choice after each change
    };
    const Case cases[] = {
        {"the first row sets the level", {72}, "1"},
        {"just under the upper edge", {71}, "0"},
        {"levels 112 98 85 75 65 57 50", {128, 0, 0, 0, 0, 0, 0, 0}, "11111110"},
        {"one noisy row in a page", {0, 255, 0, 0}, "0000"},
        {"steady at the middle stays loading", {64, 64, 64, 64, 64}, "00000"},
        {"steady at the middle stays fetching", {72, 64, 64, 64, 64, 64, 64, 64, 64}, "111111111"},
        {"levels 40 66 90", {40, 255, 255}, "001"},
    };
    for (const Case& c : cases) {
        RowChoice choice(PixelReader::ByRow);
        std::string got;
        for (int32_t change : c.changes) got += choice.next(change) ? '1' : '0';
        EXPECT_EQ(got, c.fetches) << c.what;
    }
}

// Forced readers ignore the pixels; ByRow samples only rows wide enough to fetch,
// and its first block row samples its own top row.
TEST(FirstPass, RowChoiceSamplesOnlyWhenChoosing) {
    std::vector<int32_t> noise(128 * 8, 0);
    for (size_t k = 0; k < noise.size(); ++k) noise[k] = k % 2;
    std::vector<int32_t*> rows;
    for (int32_t r = 0; r < 8; ++r) rows.push_back(noise.data() + 128 * r);
    ImageMatrix saved = imgIn;
    imgIn = rows.data();
    EXPECT_FALSE(RowChoice(PixelReader::Loads).fetches(4, 128));
    EXPECT_TRUE(RowChoice(PixelReader::Fetching).fetches(4, 32));
    EXPECT_TRUE(RowChoice(PixelReader::ByRow).fetches(2, 128));
    EXPECT_FALSE(RowChoice(PixelReader::ByRow).fetches(2, kFetchingMinWidth - 1));
    std::fill(noise.begin() + 128 * 2, noise.begin() + 128 * 3, 0);  // row 2 blank, the rest noise
    EXPECT_FALSE(RowChoice(PixelReader::ByRow).fetches(2, 128));
    EXPECT_TRUE(RowChoice(PixelReader::ByRow).fetches(4, 128));  // samples row 3
    imgIn = saved;
}

#ifdef __SSE2__
// The bits of two runs against the pairs counted one by one, on values whose
// zeroness a careless vector compare would get wrong.
TEST(FirstPass, DifferingPairBitsMarkTheDifferingPairsOfBothRuns) {
    const int32_t values[] = {0, 1, -1, 2, 65536, -65536, INT32_MIN, INT32_MAX, 0, 0};
    std::mt19937 generator(3);
    std::vector<int32_t> cells(64);
    for (int trial = 0; trial < 2000; ++trial) {
        for (auto& cell : cells) cell = values[generator() % std::size(values)];
        const int32_t c = int32_t(generator() % 20), d = 30 + int32_t(generator() % 20);
        const uint32_t bits = differing_pair_bits(cells.data(), c, d);
        for (int32_t k = 0; k < 8; ++k) {
            const bool left = (cells[size_t(c + k)] != 0) != (cells[size_t(c + k + 1)] != 0);
            const bool right = (cells[size_t(d + k)] != 0) != (cells[size_t(d + k + 1)] != 0);
            ASSERT_EQ((bits >> k) & 1u, uint32_t(left)) << "trial " << trial << " pair " << c + k;
            ASSERT_EQ((bits >> (8 + k)) & 1u, uint32_t(right)) << "trial " << trial << " pair " << d + k;
        }
        ASSERT_EQ(std::popcount(bits & 0xffu), differing_pairs(cells.data(), c, 8));
    }
}
#endif

// A deliberately naive tree: a new label for every block with a foreground
// pixel. It shows what the frame alone does with labels.
bool labelEveryBlock() {
    return label_blocks([](BlockMask& m) {
        if (m.o() || m.p() || m.s() || m.t()) m.new_label();
    });
}
bool labelNothing() {
    return label_blocks([](BlockMask&) {});
}

TEST(Frame, FinalPassWritesLabelsPerPixelAndClearsTheRest) {
    const Image image = parseImage({
        "00000000",
        "00000000",
        "00100000",
        "00000100",  // block (2,4) holds only its bottom-right pixel
        "00000000",
        "00010000",
        "00000000",
        "00000000",
    });
    const Labelling result = runRoutine(labelEveryBlock, image);
    const std::vector<int32_t> labels = {
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    };
    EXPECT_EQ(result.labels, labels);
    EXPECT_EQ(result.numLabelProv, 3);
    EXPECT_EQ(result.lastLabel, 3);
}

TEST(Frame, EmptyTreeLeavesAllBackgroundWhateverImgOutHeld) {
    Image image = randomImage(9, 8, 0.5, 1);
    const Labelling result = runRoutine(labelNothing, image);
    EXPECT_EQ(result.labels, std::vector<int32_t>(72, 0));
    EXPECT_EQ(result.lastLabel, 0);
    EXPECT_EQ(result.numLabelProv, 0);
}

TEST(Frame, SetsTempoEvenWithoutBlocks) {
    // Past the microsecond of any earlier reading, so the run's own readings
    // are the only ones that can fall between `before` and `after`.
    const timeval earlier = monotonicNow();
    timeval before = monotonicNow();
    while (elapsed_ms(earlier, before) <= 0.0) before = monotonicNow();
    tempo = -1.0;
    const Labelling result = runRoutine(labelEveryBlock, parseImage({"0000", "0000", "0000", "0000"}));
    const timeval after = monotonicNow();

    const timeval start = clock_start_reading(), stop = clock_stop_reading();
    EXPECT_GE(elapsed_ms(before, start), 0.0);
    EXPECT_GE(elapsed_ms(start, stop), 0.0);
    EXPECT_GE(elapsed_ms(stop, after), 0.0);
    EXPECT_EQ(tempo, elapsed_ms(start, stop));
    EXPECT_EQ(result.labels, std::vector<int32_t>(16, 0));
    EXPECT_EQ(result.lastLabel, 0);
}

}  // namespace
