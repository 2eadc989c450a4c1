// What lies between a labelling routine's two clock readings: all of its
// labelling work, and nothing of it outside. The block frame and all six
// routines are linked as their programs are, with start_clock() and
// stop_clock() wrapped at link time (--wrap) so that each reading also
// records the state the routine has reached:
//  - until the clock starts, imgIn holds a decoy (the image's complement
//    inside the border) and the real image is put in place as the clock
//    starts, so any pass run before the start labels the wrong pixels;
//  - at the start nothing may be labelled yet: imgOut all background, no
//    label counted;
//  - at the stop the work must be complete: imgOut and the counts already
//    final;
//  - the clock is read once each way, on the monotonic clock, and tempo is
//    the difference of the two readings.
// The parallel labellers run on three threads, in three strips.

#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "clock/wrapped_clock.h"
#include "engine/labelling.h"
#include "engine/pass_frame.h"
#include "peers/peers.h"
#include "tests/support/images.h"

namespace {

struct ClockRecord {
    int starts = 0, stops = 0;
    std::vector<int32_t> labelsAtStart, labelsAtStop;
    int32_t lastLabelAtStart = 0, lastLabelAtStop = 0;
    int32_t provisionalAtStart = 0, provisionalAtStop = 0;
    double tempoAtStop = 0.0;
    timeval startReading{}, stopReading{};
    // The monotonic clock read here just before and just after each of the
    // routine's readings, which must lie between them.
    timeval beforeStart{}, afterStart{}, beforeStop{}, afterStop{};
};

ClockRecord record;
const std::vector<int32_t>* imageAtStart = nullptr;  // put into imgIn when the clock starts

std::vector<int32_t> currentLabels() {
    return std::vector<int32_t>(imgOut[0], imgOut[0] + size_t(width) * size_t(height));
}

timeval now() {
    timespec reading{};
    clock_gettime(CLOCK_MONOTONIC, &reading);
    timeval truncated{};
    truncated.tv_sec = reading.tv_sec;
    truncated.tv_usec = static_cast<suseconds_t>(reading.tv_nsec / 1000);
    return truncated;
}

}  // namespace

void __wrap__Z11start_clockv() {
    ++record.starts;
    record.labelsAtStart = currentLabels();
    record.lastLabelAtStart = lastLabel;
    record.provisionalAtStart = numLabelProv;
    if (imageAtStart) std::copy(imageAtStart->begin(), imageAtStart->end(), imgIn[0]);
    record.beforeStart = now();
    __real__Z11start_clockv();
    record.afterStart = now();
    record.startReading = clock_start_reading();
}

void __wrap__Z10stop_clockv() {
    // A microsecond at least between the readings, so a tempo left at 0 or
    // set from anything else shows. Waited for on this file's own readings:
    // a routine's clock that is not the monotonic one (the wall clock's
    // readings lie decades later) would keep a wait on its reading going.
    record.beforeStop = now();
    while (elapsed_ms(record.afterStart, record.beforeStop) <= 0.0) record.beforeStop = now();
    __real__Z10stop_clockv();
    record.afterStop = now();
    ++record.stops;
    record.labelsAtStop = currentLabels();
    record.lastLabelAtStop = lastLabel;
    record.provisionalAtStop = numLabelProv;
    record.tempoAtStop = tempo;
    record.stopReading = clock_stop_reading();
}

namespace {

constexpr int32_t kUnset = -3;  // lastLabel and numLabelProv before a run

struct TimedRun {
    bool ok = false;
    Labelling result;
    ClockRecord clock;
};

// Runs `routine` on `image` (border already background) with the decoy in
// imgIn until the clock starts and junk in imgOut.
TimedRun runTimed(bool (*routine)(), const Image& image) {
    width = image.width;
    height = image.height;
    imgIn = allocate_image(height, width);
    imgOut = allocate_image(height, width);
    Image decoy = image;
    for (int32_t& pixel : decoy.pixels) pixel = !pixel;
    clearBorder(decoy);
    std::copy(decoy.pixels.begin(), decoy.pixels.end(), imgIn[0]);
    std::fill(imgOut[0], imgOut[0] + image.pixels.size(), -7);
    lastLabel = numLabelProv = kUnset;
    tempo = -1.0;
    record = ClockRecord{};
    imageAtStart = &image.pixels;
    TimedRun run;
    run.ok = routine();
    imageAtStart = nullptr;
    run.result.labels = currentLabels();
    run.result.lastLabel = lastLabel;
    run.result.numLabelProv = numLabelProv;
    run.clock = record;
    free_image(imgIn);
    free_image(imgOut);
    imgIn = imgOut = nullptr;
    return run;
}

// The frame alone, with a tree that gives every block holding foreground a
// label of its own, and what it must then produce.
bool frameWithBlockPerLabel() {
    return label_blocks([](BlockMask& m) {
        if (m.o() || m.p() || m.s() || m.t()) m.new_label();
    });
}

Labelling blockPerLabel(const Image& image) {
    Labelling expected;
    expected.labels.assign(image.pixels.size(), 0);
    for (int32_t r = 2; r + 2 < image.height; r += 2)
        for (int32_t c = 2; c + 2 < image.width; c += 2) {
            bool any = false;
            for (int32_t y = r; y < r + 2; ++y)
                for (int32_t x = c; x < c + 2; ++x) any = any || image.at(y, x);
            if (!any) continue;
            ++expected.lastLabel;
            for (int32_t y = r; y < r + 2; ++y)
                for (int32_t x = c; x < c + 2; ++x)
                    if (image.at(y, x))
                        expected.labels[size_t(y) * size_t(image.width) + size_t(x)] = expected.lastLabel;
        }
    expected.numLabelProv = expected.lastLabel;
    return expected;
}

// Components numbered by first 2x2 block, as the block labellers give them.
Labelling byFirstBlock(const Image& image) { return referenceLabels(image); }

// Components numbered by first pixel, as the peers give them.
Labelling byFirstPixel(const Image& image) {
    Labelling reference = referenceLabels(image);
    reference.labels = pixelRasterNumbering(reference);
    return reference;
}

struct Routine {
    const char* name;
    bool (*run)();
    Labelling (*expected)(const Image&);
};

void PrintTo(const Routine& routine, std::ostream* out) { *out << routine.name; }

bool pTessalOnThreeThreads() { return ptessal_with(3, PixelReader::ByRow); }
bool psTessalOnThreeThreads() { return pstessal_with(3, PixelReader::ByRow); }

const Routine kRoutines[] = {
    {"Frame", frameWithBlockPerLabel, blockPerLabel},
    {"Tessal", tessal, byFirstBlock},
    {"sTessal", stessal, byFirstBlock},
    {"pTessal", pTessalOnThreeThreads, byFirstBlock},
    {"psTessal", psTessalOnThreeThreads, byFirstBlock},
    {"Varnel", varnel, byFirstPixel},
    {"Dorvik", dorvik, byFirstPixel},
    {"Quelto", quelto, byFirstPixel},
    {"Mirran", mirran, byFirstPixel},
};

class TimedRegion : public testing::TestWithParam<Routine> {};

TEST_P(TimedRegion, HoldsAllTheLabellingWorkAndNothingElse) {
    // Holes, lines and blobs at several densities, odd and even sides.
    const Image images[] = {randomImage(37, 29, 0.5, 11), randomImage(64, 48, 0.3, 12), randomImage(29, 40, 0.15, 13),
                            randomImage(50, 51, 0.6, 14)};
    for (const Image& image : images) {
        SCOPED_TRACE(std::to_string(image.width) + " x " + std::to_string(image.height));
        const Labelling expected = GetParam().expected(image);
        ASSERT_GT(expected.lastLabel, 1);
        const TimedRun run = runTimed(GetParam().run, image);
        ASSERT_TRUE(run.ok);
        ASSERT_EQ(run.clock.starts, 1);
        ASSERT_EQ(run.clock.stops, 1);

        // Labelled the image the clock brought in, not the decoy.
        EXPECT_EQ(run.result.labels, expected.labels);
        EXPECT_EQ(run.result.lastLabel, expected.lastLabel);

        // Cleared before the start, nothing labelled or counted yet.
        EXPECT_EQ(run.clock.labelsAtStart, std::vector<int32_t>(image.pixels.size(), 0));
        EXPECT_TRUE(run.clock.lastLabelAtStart == kUnset || run.clock.lastLabelAtStart == 0)
            << run.clock.lastLabelAtStart;
        EXPECT_TRUE(run.clock.provisionalAtStart == kUnset || run.clock.provisionalAtStart == 0)
            << run.clock.provisionalAtStart;

        // Done at the stop.
        EXPECT_EQ(run.clock.labelsAtStop, run.result.labels);
        EXPECT_EQ(run.clock.lastLabelAtStop, run.result.lastLabel);
        EXPECT_EQ(run.clock.provisionalAtStop, run.result.numLabelProv);

        // Both readings are of the monotonic clock.
        EXPECT_TRUE(elapsed_ms(run.clock.beforeStart, run.clock.startReading) >= 0.0 &&
                    elapsed_ms(run.clock.startReading, run.clock.afterStart) >= 0.0)
            << "the start reading is not of the monotonic clock";
        EXPECT_TRUE(elapsed_ms(run.clock.beforeStop, run.clock.stopReading) >= 0.0 &&
                    elapsed_ms(run.clock.stopReading, run.clock.afterStop) >= 0.0)
            << "the stop reading is not of the monotonic clock";

        // The time is the clock's own: the difference of its two readings,
        // left as the stop set it.
        EXPECT_GT(tempo, 0.0);
        EXPECT_EQ(tempo, run.clock.tempoAtStop);
        EXPECT_EQ(tempo, elapsed_ms(run.clock.startReading, run.clock.stopReading));
    }
}

INSTANTIATE_TEST_SUITE_P(All, TimedRegion, testing::ValuesIn(kRoutines),
                         [](const auto& test) { return test.param.name; });

}  // namespace
