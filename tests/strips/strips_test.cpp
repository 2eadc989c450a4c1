// pTessal and psTessal against Tessal: for every image, thread count and
// count of strips, the same label image and the same number of components,
// byte for byte. Tessal is checked against a plain reference labeller by the
// labelling tests; here it is the oracle.

#include <gtest/gtest.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/monotonic.h"
#include "clock/clock.h"
#include "engine/labelling.h"
#include "engine/strip_frame.h"
#include "engine/team.h"
#include "engine/threads.h"
#include "tests/labelling/telling.h"
#include "tests/support/images.h"

namespace {

struct Parallel {
    const char* name;
    bool (*routine)(int threads, PixelReader reader, int strips);
};
constexpr Parallel kParallel[] = {{"pTessal", ptessal_with}, {"psTessal", pstessal_with}};

int32_t blockRows(const Image& image) { return image.height > 4 ? (image.height - 3) / 2 : 0; }

// Both parallel labellers with each reader, `threads` threads and `strips`
// strips (0: one per thread), against Tessal's labelling of the image.
void expectTessal(const Image& image, const Labelling& tessalLabels, int threads, int strips, const std::string& what) {
    for (const Parallel& parallel : kParallel)
        for (PixelReader reader : {PixelReader::ByRow, PixelReader::Loads, PixelReader::Fetching}) {
            const Labelling result = runRoutine([&] { return parallel.routine(threads, reader, strips); }, image);
            ASSERT_EQ(result.labels, tessalLabels.labels)
                << parallel.name << ", " << threads << " threads, " << strips << " strips, reader "
                << static_cast<int>(reader) << ", " << what;
            ASSERT_EQ(result.lastLabel, tessalLabels.lastLabel) << parallel.name << ", " << what;
        }
}

// Every thread count from 1 to two more than the block rows, one strip per
// thread, and strips of one block row on two threads.
void expectTessalAtEveryCount(const Image& image, const std::string& what) {
    const Labelling tessalLabels = runRoutine(tessal, image);
    for (int threads = 1; threads <= blockRows(image) + 2; ++threads) {
        expectTessal(image, tessalLabels, threads, 0, what);
        if (testing::Test::HasFatalFailure()) return;
    }
    expectTessal(image, tessalLabels, 2, blockRows(image), what + ", strips of one block row");
}

TEST(Strips, TellingImagesAtEveryThreadCount) {
    for (const Telling& telling : kTelling) {
        expectTessalAtEveryCount(telling.image, telling.what);
        if (HasFatalFailure()) return;
    }
}

TEST(Strips, ComponentsAreNumberedByFirstBlockAcrossStrips) {
    // The U opens upwards: its two arms start in the first strip as two
    // classes and meet at the bottom, in a later strip. The lone pixel
    // between the arms takes its label before the right arm does, so it is
    // component 2 only if the right arm's class ends up in the left arm's.
    // The short stroke on the right starts in the U's bottom block row.
    const Image image =
        withPixels(14, 11, {{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}, {2, 9}, {3, 9}, {4, 9},  {5, 9},
                            {6, 9}, {7, 9}, {7, 4}, {7, 5}, {7, 6}, {7, 7}, {7, 8}, {2, 6}, {8, 11}, {7, 11}});
    for (int threads = 1; threads <= 5; ++threads)
        for (const Parallel& parallel : kParallel) {
            const Labelling result =
                runRoutine([&] { return parallel.routine(threads, PixelReader::ByRow, 0); }, image);
            EXPECT_EQ(result.labels[2 * 14 + 3], 1) << parallel.name << ", " << threads;
            EXPECT_EQ(result.labels[2 * 14 + 6], 2) << parallel.name << ", " << threads;
            EXPECT_EQ(result.labels[2 * 14 + 9], 1) << parallel.name << ", " << threads;
            EXPECT_EQ(result.labels[8 * 14 + 11], 3) << parallel.name << ", " << threads;
            EXPECT_EQ(result.lastLabel, 3) << parallel.name << ", " << threads;
        }
}

// Interiors of `rows` rows, every one of them of `cols` columns, cut into
// strips of one block row, on one thread: every configuration of the pixels
// on both sides of every seam.
void everySeam(int32_t cols, int32_t rows) {
    Image image = blank(cols + 4, rows + 4);
    const uint32_t interiors = 1u << (cols * rows);
    for (uint32_t bits = 0; bits < interiors; ++bits) {
        for (int32_t k = 0; k < cols * rows; ++k) image.at(2 + k / cols, 2 + k % cols) = (bits >> k) & 1;
        const Labelling tessalLabels = runRoutine(tessal, image);
        for (const Parallel& parallel : kParallel)
            for (PixelReader reader : {PixelReader::Loads, PixelReader::Fetching}) {
                const Labelling result = runRoutine([&] { return parallel.routine(1, reader, rows); }, image);
                ASSERT_EQ(result.labels, tessalLabels.labels)
                    << parallel.name << ", " << cols << "x" << rows << " interior " << bits;
                ASSERT_EQ(result.lastLabel, tessalLabels.lastLabel);
            }
    }
}

TEST(Strips, EverySeamOfTwoBlockRows) {
    for (int32_t cols = 1; cols <= 4; ++cols) {
        everySeam(cols, 4);
        if (HasFatalFailure()) return;
    }
}

TEST(Strips, EverySeamOfThreeBlockRowsTheLastHalf) {
    for (int32_t cols = 1; cols <= 3; ++cols) {
        everySeam(cols, 3);
        everySeam(cols, 5);
        if (HasFatalFailure()) return;
    }
}

// A seam with all three blocks above a block inside the image: an interior
// six pixels wide and four high in two strips of one block row, the two
// rows beside the seam through every configuration, the rows beyond them
// (which decide what the strips join on their own) from a set of patterns.
TEST(Strips, EverySeamBesideThreeBlocksAbove) {
    constexpr int32_t cols = 6;
    constexpr uint32_t kOuterRows[] = {0b000000, 0b111111, 0b010101, 0b101010, 0b110011, 0b001100, 0b100001, 0b011110};
    Image image = blank(cols + 4, 8);
    const auto setRow = [&](int32_t row, uint32_t bits) {
        for (int32_t k = 0; k < cols; ++k) image.at(row, 2 + k) = (bits >> k) & 1;
    };
    for (uint32_t above : kOuterRows)
        for (uint32_t below : kOuterRows) {
            setRow(2, above);
            setRow(5, below);
            for (uint32_t seam = 0; seam < 1u << (2 * cols); ++seam) {
                setRow(3, seam & 0x3f);
                setRow(4, seam >> cols);
                const Labelling tessalLabels = runRoutine(tessal, image);
                for (const Parallel& parallel : kParallel)
                    for (PixelReader reader : {PixelReader::Loads, PixelReader::Fetching}) {
                        const Labelling result = runRoutine([&] { return parallel.routine(1, reader, 2); }, image);
                        ASSERT_EQ(result.labels, tessalLabels.labels)
                            << parallel.name << ", rows " << above << ", " << (seam & 0x3f) << ", " << (seam >> cols)
                            << ", " << below;
                        ASSERT_EQ(result.lastLabel, tessalLabels.lastLabel);
                    }
            }
        }
}

// One to three block rows, wide: more threads than block rows, and each
// block row a strip of its own.
TEST(Strips, OneToThreeBlockRows) {
    uint32_t seed = 700;
    for (int32_t rows : {5, 6, 7, 8, 9, 10})
        for (int32_t cols : {5, 40, 67, 130})
            for (double density : {0.2, 0.5, 0.8}) {
                expectTessalAtEveryCount(randomImage(cols, rows, density, seed), "seed " + std::to_string(seed));
                ++seed;
                if (HasFatalFailure()) return;
            }
}

TEST(Strips, RandomImagesOfOddAndEvenSizes) {
    uint32_t seed = 1;
    for (int32_t size : {13, 64, 173})
        for (int32_t other : {9, 63, 301})
            for (double density : {0.1, 0.5, 0.9}) {
                const Image image = randomImage(size, other, density, seed);
                const Labelling tessalLabels = runRoutine(tessal, image);
                const int32_t rows = blockRows(image);
                for (int threads : {1, 2, 3, 7, 16}) {
                    expectTessal(image, tessalLabels, threads, 0, "seed " + std::to_string(seed));
                    if (HasFatalFailure()) return;
                }
                expectTessal(image, tessalLabels, 4, rows, "seed " + std::to_string(seed) + ", one block row each");
                ++seed;
            }
}

TEST(Strips, ImagesWithFewOrNoBlocks) {
    for (int32_t rows = 1; rows <= 6; ++rows)
        for (int32_t cols = 1; cols <= 6; ++cols) {
            Image image = blank(cols, rows);
            for (int32_t k = 0; k < rows * cols; ++k) image.pixels[size_t(k)] = k % 3 != 1;
            clearBorder(image);
            const Labelling tessalLabels = runRoutine(tessal, image);
            for (int threads : {1, 2, 3})
                expectTessal(image, tessalLabels, threads, 0, std::to_string(cols) + "x" + std::to_string(rows));
            if (HasFatalFailure()) return;
        }
}

// The strips cover the block rows in order, each with its range of labels;
// where there are more than kMinStripRows block rows a thread, each strip
// takes its share of the rows still left, none shorter than kMinStripRows,
// so they shrink towards the end; otherwise one strip a thread, or a block
// row, of nearly equal length.
TEST(Strips, DealtStripsShrinkNoneShort) {
    const int32_t savedHeight = height, savedWidth = width;
    width = 100;
    const int32_t blocksPerRow = 48;
    const struct {
        int32_t height;
        int threads, strips;
    } cases[] = {{4099, 1, 1}, {4099, 8, 47}, {4099, 15, 72}, {4099, 200, 200}, {1003, 4, 18}, {1003, 8, 26},
                 {200, 8, 8},  {7, 8, 2},     {3, 2, 1},      {8195, 8, 58},    {259, 8, 8},   {263, 8, 8}};
    for (const auto& c : cases) {
        height = c.height;
        const int32_t blockRows = c.height > 4 ? (c.height - 3) / 2 : 0;
        const std::vector<Strip> plan = plan_dealt_strips(c.threads);
        const std::string what = std::to_string(c.height) + " rows, " + std::to_string(c.threads) + " threads";
        ASSERT_EQ(int(plan.size()), c.strips) << what;
        EXPECT_EQ(plan.front().firstRow, 2) << what;
        EXPECT_EQ(plan.back().endRow, std::max(2, c.height - 2)) << what;
        for (size_t k = 0; k < plan.size(); ++k) {
            const Strip& strip = plan[k];
            const int32_t first = (strip.firstRow - 2) / 2, length = (strip.endRow - strip.firstRow + 1) / 2;
            EXPECT_EQ(strip.base, first * blocksPerRow) << what << ", strip " << k;
            if (k + 1 < plan.size()) {
                EXPECT_EQ(strip.endRow, plan[k + 1].firstRow) << what << ", strip " << k;
            }
            if (c.threads > 1 && blockRows > c.threads * kMinStripRows) {
                const int32_t rest = blockRows - first, share = kShrinkingShare * c.threads;
                const int32_t wanted = std::max(kMinStripRows, (rest + share - 1) / share);
                if (k + 1 < plan.size()) {
                    EXPECT_EQ(length, wanted) << what << ", strip " << k;
                } else {
                    EXPECT_TRUE(length >= wanted && length < wanted + kMinStripRows) << what << ", last strip";
                }
            } else if (blockRows > 0) {
                EXPECT_LE(std::abs(length - blockRows / int32_t(plan.size())), 1) << what << ", strip " << k;
            }
        }
    }
    height = savedHeight;
    width = savedWidth;
}

// Runs `work` on a thread of its own and waits up to `seconds` for it to end.
// False when it has not: the thread is left where it blocked, with what it
// uses held by `work` alone, so that a team whose meetings do not match fails
// the test that runs it instead of hanging it.
bool endsWithin(int seconds, std::function<void()> work) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    std::thread([work = std::move(work), done] {
        work();
        done->set_value();
    }).detach();
    return ended.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready;
}

// A team's members are held until the clock has started: none of them
// begins its work before the start reading. The start here first waits a
// while for a member to begin, which only one let go too early can, so that
// such a member is seen however the threads are scheduled; the wait ends at
// once when one does, and costs a correct team a fifth of a second.
TEST(Team, MembersBeginTheirWorkOnlyAfterTheClockHasStarted) {
    for (const int size : {2, 4}) {
        struct Run {
            explicit Run(int size) : team(size), firstWork(static_cast<size_t>(size)) {}
            Team team;
            std::atomic<int> begun{0};
            std::vector<timeval> firstWork;
            timeval start{};
            bool ran = false;
        };
        const auto run = std::make_shared<Run>(size);
        ASSERT_TRUE(endsWithin(5,
                               [run] {
                                   run->ran = run->team.run(
                                       [&] {
                                           const timespec pause{0, 1000000};
                                           for (int waited = 0; waited < 200 && run->begun.load() == 0; ++waited)
                                               nanosleep(&pause, nullptr);
                                           start_clock();
                                           run->start = clock_start_reading();
                                       },
                                       [&](int k) {
                                           run->firstWork[static_cast<size_t>(k)] = monotonicNow();
                                           run->begun.fetch_add(1);
                                       });
                               }))
            << "a team of " << size << " did not end within 5 s";
        ASSERT_TRUE(run->ran);
        EXPECT_EQ(run->begun.load(), size);
        for (int k = 0; k < size; ++k)
            EXPECT_GE(elapsed_ms(run->start, run->firstWork[static_cast<size_t>(k)]), 0.0)
                << "member " << k << " of " << size << " began before the clock started";
    }
}

TEST(Threads, CountFromTheEnvironment) {
    const struct {
        const char* value;
        int threads;  // 0: refused
    } cases[] = {{"1", 1},
                 {"8", 8},
                 {"1024", 1024},
                 {"007", 7},
                 {"0", 0},
                 {"1025", 0},
                 {"-1", 0},
                 {" 1", 0},
                 {"1 ", 0},
                 {"+2", 0},
                 {"0x10", 0},
                 {"abc", 0},
                 {"99999999999999999999", 0},
                 {"12345678901234567890123456789012345678901234567890", 0},
                 // At most four digits, leading zeros among them.
                 {"08", 8},
                 {"0008", 8},
                 {"0001", 1},
                 {"00008", 0},
                 {"000000008", 0},
                 {"0000000008", 0},
                 {"0000", 0},
                 {"01024", 0},
                 {"9999", 0}};
    for (const auto& c : cases) {
        setenv("LABELBENCH_THREADS", c.value, 1);
        labellingThreads = 5;
        std::string reason;
        EXPECT_EQ(threads_from_environment(reason), c.threads > 0) << c.value;
        EXPECT_EQ(labellingThreads, c.threads > 0 ? c.threads : 5) << c.value;
        if (c.threads == 0) {
            const std::string value(c.value);
            const std::string shown = value.size() > 40 ? value.substr(0, 40) + "..." : value;
            EXPECT_EQ(reason, "\"" + shown + "\" is not a thread count from 1 to 1024");
        }
    }
    setenv("LABELBENCH_THREADS", "7\x1b[2J\"", 1);
    std::string reason;
    EXPECT_FALSE(threads_from_environment(reason));
    EXPECT_EQ(reason, "\"7\x1b[2J\"\" is not a thread count from 1 to 1024");  // shown() by whoever says it
    for (bool empty : {true, false}) {
        if (empty) setenv("LABELBENCH_THREADS", "", 1);
        else unsetenv("LABELBENCH_THREADS");
        EXPECT_TRUE(threads_from_environment(reason));
        EXPECT_EQ(labellingThreads, affinity_cpus());
    }
    labellingThreads = 0;
}

TEST(Threads, DefaultIsTheAffinityMask) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    size_t first = 0;
    while (!CPU_ISSET(first, &saved)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(affinity_cpus(), 1);
    labellingThreads = 0;
    EXPECT_EQ(labelling_threads(), 1);
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(affinity_cpus(), CPU_COUNT(&saved));
}

}  // namespace
