// labelprofile: the counts of every routine on small images counted by hand,
// the stage clocks' partition of each routine's clocked interval, the probed
// builds against the normal one, and the tool's command line.

#include <gtest/gtest.h>
#include <linux/perf_event.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "common/csv.h"
#include "engine/stessal_tree.h"
#include "labeller/routines.h"
#include "tests/support/files.h"
#include "tests/support/images.h"
#include "tests/support/process.h"
#include "tests/support/recording_mask.h"
#include "tools/labelprofile/profile.h"

namespace {

const ProbeModules& modules() {
    static const std::unique_ptr<ProbeModules> loaded = [] {
        std::string error;
        std::unique_ptr<ProbeModules> m = ProbeModules::load(program_folder(), error);
        if (!m) ADD_FAILURE() << error;
        return m;
    }();
    if (!loaded) std::abort();
    return *loaded;
}

Image fromPixels(int32_t w, int32_t h, std::initializer_list<std::pair<int32_t, int32_t>> foreground) {
    Image image{w, h, std::vector<int32_t>(size_t(w) * size_t(h), 0)};
    for (auto [row, col] : foreground) image.at(row, col) = 1;
    return image;
}

// Loads `image` into the normal build's globals and profiles every routine.
std::vector<ProgramProfile> profile(const Image& image, int repetitions = 1, CounterGroup* counters = nullptr) {
    width = image.width;
    height = image.height;
    imgIn = allocate_image(height, width);
    imgOut = allocate_image(height, width);
    std::copy(image.pixels.begin(), image.pixels.end(), imgIn[0]);
    ProfileOptions options;
    options.repetitions = repetitions;
    for (size_t k = 0; k < kRoutines.size(); ++k) options.programs.push_back(k);
    std::vector<ProgramProfile> profiles;
    std::string error;
    const bool ok = profile_image(modules(), counters, options, profiles, error);
    free_image(imgIn);
    free_image(imgOut);
    imgIn = imgOut = nullptr;
    EXPECT_TRUE(ok) << error;
    return profiles;
}

struct Counts {
    uint64_t pixelReads, labelReads, labelWrites, newLabels, joins, sameClass;
    int32_t provisional, components;
    uint64_t blocks, pixelTests;
    bool operator==(const Counts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Counts& c) {
    return out << "{pixels " << c.pixelReads << ", label reads " << c.labelReads << ", label writes " << c.labelWrites
               << ", new " << c.newLabels << ", joins " << c.joins << ", same " << c.sameClass << ", provisional "
               << c.provisional << ", components " << c.components << ", blocks " << c.blocks << ", tests "
               << c.pixelTests << "}";
}

Counts countsOf(const ProgramProfile& p) {
    const ProbeCounts& c = p.counts;
    return {c.pixelReads, c.labelReads,  c.labelWrites, c.newLabels, c.joins,
            c.sameClass,  p.provisional, p.components,  c.blocks,    c.pixelTests};
}

struct HandCounted {
    const char* name;
    Image image;
    std::map<std::string, Counts> expected;  // by program
};

// Counted by hand from each routine's code. What is counted: every imgIn and
// imgOut cell the routine touches inside its clock, as element accesses.
//  - Varnel: one read of every interior pixel; per foreground pixel the
//    label cells its tree looks at (1, 3 or 4) and one write; the second
//    scan reads and writes every interior label cell.
//  - Dorvik: one read of every interior pixel; per foreground pixel its own
//    label cell, the pixel below (and the pixel above while unlabelled), the
//    label cell below when that pixel is background; the tracer reads one
//    pixel per direction tried and writes a mark on every background pixel
//    passed and the label on every contour step; clearing the marks reads
//    and writes every cell of the rows it clears (rows 1 .. height - 2).
//  - Quelto: the interior rows' pixels and the border pixel closing them;
//    eight label writes per eight columns of a run, and eight zeros after it.
//  - Mirran: one read of every interior pixel, its label cell when
//    foreground; eight neighbour pixels per pixel taken from the queue, the
//    label cell of each foreground one, one write per pixel labelled.
//  - Tessal, sTessal: the pixels of both rows of every block row, from
//    column 2 to the row's end, once, into the column bits, from which the
//    trees test their pixels and the final pass takes its own (the counting
//    build counts the tests themselves); a label read per copy and two per
//    merge, a write per new label and copy; the final pass reads a block's
//    slot and writes four labels per block, for every block of a group with
//    foreground in a mapped row (the first, and then each after a row with
//    foreground in less than seven eighths of its groups of eight blocks)
//    and of every row left out (no image here is wide enough for two groups,
//    so a group is a row's blocks, and a row with foreground leaves the next
//    one out).
std::vector<HandCounted> handCounted() {
    return {
        // One interior pixel, (2,2), in a 5 x 5 image: one block, X = {o}.
        // Tessal tests o n j k r i h, sTessal o h n r i j; both take a new label.
        {"lone pixel",
         fromPixels(5, 5, {{2, 2}}),
         {{"Varnel", {1, 5, 2, 1, 0, 0, 1, 1, 0, 0}},
          {"Dorvik", {11, 17, 24, 1, 0, 0, 1, 1, 0, 0}},
          {"sTessal", {6, 1, 5, 1, 0, 0, 1, 1, 1, 6}},
          {"Tessal", {6, 1, 5, 1, 0, 0, 1, 1, 1, 7}},
          {"Quelto", {2, 0, 16, 1, 0, 0, 1, 1, 0, 0}},
          {"Mirran", {9, 1, 1, 1, 0, 0, 1, 1, 0, 0}}}},
        // A full 2x2 block in a 6 x 6 image: the trees take the same path as
        // for a lone o (p, s and t are never tested); Dorvik's outer contour
        // goes round the four pixels with 22 pixel reads and 16 marks.
        {"2x2 block",
         fromPixels(6, 6, {{2, 2}, {2, 3}, {3, 2}, {3, 3}}),
         {{"Varnel", {4, 14, 8, 1, 0, 0, 1, 1, 0, 0}},
          {"Dorvik", {31, 30, 46, 1, 0, 0, 1, 1, 0, 0}},
          {"sTessal", {8, 1, 5, 1, 0, 0, 1, 1, 1, 6}},
          {"Tessal", {8, 1, 5, 1, 0, 0, 1, 1, 1, 7}},
          {"Quelto", {6, 0, 32, 1, 0, 0, 1, 1, 0, 0}},
          {"Mirran", {36, 16, 4, 1, 0, 0, 1, 1, 0, 0}}}},
        // A 4 x 4 checkerboard in an 8 x 8 image: one component. Varnel and
        // Quelto open labels at (2,2) and (2,4), join them at (3,3) and find
        // one class twice more; the trees copy a label into blocks 2 to 4
        // (Tessal 7 + 8 + 5 + 7 tests, sTessal 6 + 6 + 6 + 7). Dorvik traces
        // the outer contour (41 reads, 30 marks, 10 label writes) and the two
        // holes (3,4) and (4,3) round their four diagonal neighbours.
        {"checkerboard",
         fromPixels(8, 8, {{2, 2}, {2, 4}, {3, 3}, {3, 5}, {4, 2}, {4, 4}, {5, 3}, {5, 5}}),
         {{"Varnel", {16, 43, 24, 2, 1, 2, 2, 1, 0, 0}},
          {"Dorvik", {76, 64, 97, 1, 0, 0, 1, 1, 0, 0}},
          {"sTessal", {24, 7, 20, 1, 0, 0, 1, 1, 4, 25}},
          {"Tessal", {24, 7, 20, 1, 0, 0, 1, 1, 4, 27}},
          {"Quelto", {20, 0, 128, 2, 1, 2, 2, 1, 0, 0}},
          {"Mirran", {80, 26, 8, 1, 0, 0, 1, 1, 0, 0}}}},
        // The two-merge case: blocks (2,2), (2,6) and (4,2) take new labels
        // and block (4,4) touches all three. Tessal takes S's label and
        // merges S with P and with R (42 tests over 9 blocks); sTessal merges
        // S with P there and S with Q one block later, at the background
        // block (4,6) (57 tests). Block row 2 is mapped and has foreground,
        // so rows 4 and 6 are left out of the map and their blocks all run.
        // The pixel labellers open two labels and join them once.
        {"two merges",
         fromPixels(10, 10, {{3, 3}, {3, 6}, {5, 3}, {4, 4}, {4, 5}}),
         {{"Varnel", {36, 55, 41, 2, 1, 0, 2, 1, 0, 0}},
          {"Dorvik", {77, 90, 115, 1, 0, 0, 1, 1, 0, 0}},
          {"sTessal", {48, 14, 40, 3, 2, 0, 3, 1, 9, 57}},
          {"Tessal", {48, 14, 40, 3, 2, 0, 3, 1, 9, 42}},
          {"Quelto", {42, 0, 64, 2, 1, 0, 2, 1, 0, 0}},
          {"Mirran", {76, 13, 5, 1, 0, 0, 1, 1, 0, 0}}}},
    };
}

TEST(Counts, MatchHandCountedImagesForEveryRoutine) {
    for (const HandCounted& c : handCounted()) {
        const std::vector<ProgramProfile> profiles = profile(c.image);
        ASSERT_EQ(profiles.size(), kRoutines.size());
        for (const ProgramProfile& p : profiles) {
            ASSERT_TRUE(p.ok) << c.name << ", " << p.program;
            ASSERT_TRUE(c.expected.count(p.program)) << "no hand count for " << p.program;
            EXPECT_EQ(countsOf(p), c.expected.at(p.program)) << c.name << ", " << p.program;
        }
    }
}

// Laws that hold on any image: a table-based labeller ends with one class
// per component after its joins; every provisional label is a new-label
// step; each tree runs once per block and tests between 1 and 14 pixels.
// The blocks the block loop runs a tree on in a row it maps: those of every
// group of eight blocks that holds foreground, and for sTessal also of each
// group that follows one whose last block holds foreground (the link between
// that block and the one above it and to its right is taken up one block
// later). In the rows it leaves out of the map it runs the tree on every block.
uint64_t blocksRun(const Image& image, bool afterForeground) {
    uint64_t run = 0;
    for (int32_t r = 2; r + 2 < image.height; r += 2) {
        std::vector<bool> foreground;
        for (int32_t c = 2; c + 2 < image.width; c += 2)
            foreground.push_back(image.at(r, c) || image.at(r, c + 1) || image.at(r + 1, c) || image.at(r + 1, c + 1));
        for (size_t first = 0; first < foreground.size(); first += 8) {
            const size_t end = std::min(first + 8, foreground.size());
            bool needed = afterForeground && first > 0 && foreground[first - 1];
            for (size_t k = first; k < end; ++k) needed = needed || foreground[k];
            if (needed) run += end - first;
        }
    }
    return run;
}

TEST(Counts, AgreeWithTheReferenceOnRandomImages) {
    const std::vector<std::tuple<int32_t, int32_t, double>> shapes = {
        {37, 29, 0.3}, {64, 48, 0.5}, {61, 90, 0.7}, {120, 33, 0.9}, {3, 12, 0.5}, {12, 3, 0.5}, {5, 6, 0.8}};
    uint32_t seed = 11;
    for (auto [w, h, density] : shapes) {
        const Image image = randomImage(w, h, density, seed++);
        const int32_t components = referenceLabels(image).lastLabel;
        // Sizes below 5 leave no interior and no block.
        const uint64_t cols = uint64_t(std::max(0, w - 4)), rows = uint64_t(std::max(0, h - 4));
        const uint64_t interior = cols * rows;
        const uint64_t blocks = uint64_t(std::max(0, (h - 3) / 2)) * uint64_t(std::max(0, (w - 3) / 2));
        for (const ProgramProfile& p : profile(image)) {
            SCOPED_TRACE(p.program + " on " + std::to_string(w) + " x " + std::to_string(h));
            ASSERT_TRUE(p.ok);
            EXPECT_EQ(p.components, components);
            EXPECT_EQ(p.counts.newLabels, uint64_t(p.provisional));
            if (p.program != "Dorvik" && p.program != "Mirran")
                EXPECT_EQ(p.counts.joins, uint64_t(p.provisional - p.components));
            else EXPECT_EQ(p.counts.joins + p.counts.sameClass, 0u);
            if (p.program == "Varnel") {
                EXPECT_EQ(p.counts.pixelReads, interior);
            }
            if (p.program == "Quelto") {
                EXPECT_EQ(p.counts.pixelReads, cols ? interior + rows : 0);
            }
            if (p.program == "Tessal" || p.program == "sTessal") {
                // Both pixel rows of every block row from column 2, once.
                const uint64_t blockRows = uint64_t(std::max(0, (h - 3) / 2));
                EXPECT_EQ(p.counts.pixelReads, blockRows * 2 * uint64_t(std::max(0, w - 2)));
                // At least the blocks the tree acts on, at most every block.
                EXPECT_GE(p.counts.blocks, blocksRun(image, p.program == "sTessal"));
                EXPECT_LE(p.counts.blocks, blocks);
                EXPECT_GE(p.counts.pixelTests, blocks);
                EXPECT_LE(p.counts.pixelTests, blocks * (p.program == "Tessal" ? 14 : 12));
            } else {
                EXPECT_EQ(p.counts.blocks, 0u);
                EXPECT_EQ(p.counts.pixelTests, 0u);
            }
        }
    }
}

// Random pixels of density 0.5 are uniformly random blocks, but for the
// blocks along the border, whose neighbours in the frame are background.
TEST(Counts, TestsPerBlockOnHalfDenseNoiseNearTheUniformFigures) {
    const std::vector<ProgramProfile> profiles = profile(randomImage(404, 404, 0.5, 5));
    for (const ProgramProfile& p : profiles) {
        if (p.counts.blocks == 0) continue;
        const double perBlock = double(p.counts.pixelTests) / double(p.counts.blocks);
        EXPECT_NEAR(perBlock, uniform_tests_per_block(p.program), 0.1) << p.program;
    }
}

TEST(Counts, UniformFiguresOfBothTrees) {
    // The generator's own figure: 417416 tests over all 65536 configurations
    // of the sixteen pixels Tessal's tree reads.
    EXPECT_EQ(uniform_tests_per_block("Tessal"), 417416.0 / 65536.0);
    // sTessal's tree reads thirteen pixels: every configuration of them,
    // through the tests' recording mask.
    const std::string letters = "bcghijmnoprst";
    uint64_t tests = 0;
    for (uint32_t config = 0; config < (1u << letters.size()); ++config) {
        uint32_t fg = 0;
        for (size_t k = 0; k < letters.size(); ++k)
            if ((config >> k) & 1u) fg |= 1u << RecordingMask::letter(letters[k]);
        RecordingMask mask(fg);
        stessalBlock(mask);
        tests += uint64_t(mask.totalReads());
    }
    EXPECT_EQ(uniform_tests_per_block("sTessal"), double(tests) / double(1u << letters.size()));
    EXPECT_EQ(uniform_tests_per_block("Varnel"), 0.0);
}

const std::map<std::string, std::vector<std::string>> kStageNames = {
    {"Varnel", {"first scan", "resolution", "second scan"}}, {"Dorvik", {"scan"}},
    {"sTessal", {"first pass", "flattening", "final pass"}}, {"Tessal", {"first pass", "flattening", "final pass"}},
    {"Quelto", {"first scan", "resolution", "second scan"}}, {"Mirran", {"scan"}},
};

// Each run's stages cover its clocked interval exactly: their sum is the
// interval between the clock's two readings, which the routine's own time
// gives to the microsecond.
TEST(Stages, PartitionEachRoutinesClockedInterval) {
    std::vector<Image> images;
    for (const HandCounted& c : handCounted()) images.push_back(c.image);
    images.push_back(randomImage(257, 190, 0.45, 3));
    images.push_back(randomImage(4, 4, 0.5, 3));  // too small for any block or interior
    for (const ProbeModule* module : {&modules().stages(), &modules().counts()}) {
        for (const Image& image : images) {
            ASSERT_TRUE(module->load(image.pixels.data(), image.width, image.height));
            for (size_t k = 0; k < module->routineCount; ++k) {
                const std::string name = module->names[k];
                SCOPED_TRACE(name + ", level " + std::to_string(module->level));
                for (int rep = 0; rep < 3; ++rep) {
                    ProbeRun run;
                    ASSERT_TRUE(module->run(k, nullptr, &run));
                    std::vector<Stage> stages;
                    std::string error;
                    ASSERT_TRUE(stage_times(run.record, stages, error)) << error;
                    std::vector<std::string> names;
                    double sum = 0;
                    for (const Stage& stage : stages) {
                        names.push_back(stage.name);
                        EXPECT_GE(stage.ms, 0.0);
                        sum += stage.ms;
                    }
                    EXPECT_EQ(names, kStageNames.at(name));
                    EXPECT_NEAR(sum, double(run.record.stopNs - run.record.startNs) / 1e6, 1e-9);
                    // Whole microseconds: the two readings' truncations differ by less than one.
                    EXPECT_LT(std::fabs(sum - run.tempo), 0.001);
                }
            }
            module->unload();
        }
    }
}

TEST(Stages, MarksOutOfPlaceAreRefused) {
    ProbeRecord good;
    good.startNs = 1000;
    good.stopNs = 9000;
    good.stages = 3;
    const char* names[] = {"one", "two", "three"};
    const int64_t marks[] = {1200, 4000, 8500};
    for (int k = 0; k < 3; ++k) {
        good.stageName[k] = names[k];
        good.stageNs[k] = marks[k];
    }
    std::vector<Stage> stages;
    std::string error;
    ASSERT_TRUE(stage_times(good, stages, error)) << error;
    ASSERT_EQ(stages.size(), 3u);
    // The first stage opens at the clock's start, the last closes at its stop.
    EXPECT_DOUBLE_EQ(stages[0].ms, 0.003);
    EXPECT_DOUBLE_EQ(stages[1].ms, 0.0045);
    EXPECT_DOUBLE_EQ(stages[2].ms, 0.0005);

    auto refused = [&](ProbeRecord record) { return !stage_times(record, stages, error) && !error.empty(); };
    ProbeRecord none = good;
    none.stages = 0;
    EXPECT_TRUE(refused(none));
    ProbeRecord early = good;
    early.stageNs[0] = 900;  // named before the clock started
    EXPECT_TRUE(refused(early));
    ProbeRecord swapped = good;
    swapped.stageNs[1] = 8600;
    EXPECT_TRUE(refused(swapped));
    ProbeRecord late = good;
    late.stageNs[2] = 9100;  // after the clock stopped
    EXPECT_TRUE(refused(late));
    ProbeRecord unread = good;
    unread.stopNs = -1;
    EXPECT_TRUE(refused(unread));
    ProbeRecord overflow = good;
    overflow.tooManyStages = true;
    EXPECT_TRUE(refused(overflow));
}

// The counter plumbing, on software events, which every kernel with
// perf_event_open offers (hardware ones may not be there at all).
TEST(Counters, GroupCountsBetweenStartAndStop) {
    CounterGroup group({{"task_clock", PERF_TYPE_SOFTWARE, PERF_COUNT_SW_TASK_CLOCK},
                        {"page_faults", PERF_TYPE_SOFTWARE, PERF_COUNT_SW_PAGE_FAULTS}});
    if (!group.available()) GTEST_SKIP() << group.why();
    constexpr size_t kBytes = 64 << 20;
    char* const block = static_cast<char*>(std::malloc(kBytes));
    ASSERT_NE(block, nullptr);
    group.start();
    for (size_t k = 0; k < kBytes; k += 4096) static_cast<volatile char*>(block)[k] = char(k);
    group.stop();
    std::free(block);
    const std::vector<uint64_t> counted = group.read();
    ASSERT_EQ(counted.size(), 2u);
    EXPECT_GT(counted[0], 0u);
    EXPECT_GE(counted[1], 16u);  // 64 MiB touched: faults even on huge pages
    group.start();
    group.stop();
    const std::vector<uint64_t> idle = group.read();
    ASSERT_EQ(idle.size(), 2u);
    EXPECT_LT(idle[1], counted[1]);  // start() resets
}

// The profile switches the group on and off at each routine's clock.
TEST(Counters, ProfileReadsTheGroupAroundEachClockedInterval) {
    CounterGroup group({{"task_clock", PERF_TYPE_SOFTWARE, PERF_COUNT_SW_TASK_CLOCK}});
    if (!group.available()) GTEST_SKIP() << group.why();
    for (const ProgramProfile& p : profile(randomImage(300, 200, 0.5, 1), 2, &group)) {
        ASSERT_EQ(p.hardware.size(), 1u) << p.program;
        EXPECT_GT(p.hardware[0], 0.0) << p.program;
        // Nanoseconds of task clock, inside the interval the stage build clocked.
        EXPECT_LT(p.hardware[0], 1e6 * p.probedMs * 20) << p.program;
    }
}

TEST(Counters, RefusedEventLeavesNothingOpen) {
    CounterGroup group({{"task_clock", PERF_TYPE_SOFTWARE, PERF_COUNT_SW_TASK_CLOCK},
                        {"bogus", PERF_TYPE_SOFTWARE, 1u << 30}});
    EXPECT_FALSE(group.available());
    EXPECT_NE(group.why().find("bogus"), std::string::npos) << group.why();
    EXPECT_TRUE(group.read().empty());
}

// ---- the tool ----------------------------------------------------------

std::string workDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string dir = std::string(WORK_DIR) + info->test_suite_name() + "." + info->name() + "/";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "images");
    return dir;
}

void writeBitmap(const std::string& path, const Image& image) {
    std::ofstream out(path);
    out << "P1\n" << image.width << " " << image.height << "\n";
    for (int32_t row = 0; row < image.height; ++row) {
        for (int32_t col = 0; col < image.width; ++col) out << image.at(row, col);
        out << "\n";
    }
}

std::vector<std::vector<std::string>> csvRows(const std::string& text, std::vector<std::string>& facts) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("#", 0) == 0) {
            facts.push_back(line);
            continue;
        }
        std::vector<std::string> fields;
        EXPECT_TRUE(csv_split(line, fields, !rows.empty(), rows.empty() ? 0 : rows[0].size() - 1)) << line;
        rows.push_back(fields);
    }
    return rows;
}

TEST(Tool, WritesOneRowPerImageAndProgram) {
    const std::string dir = workDir();
    const HandCounted checker = handCounted()[2];
    writeBitmap(dir + "images/checker.pbm", checker.image);
    writeBitmap(dir + "images/noise,odd.pbm", randomImage(45, 31, 0.5, 9));
    std::ofstream(dir + "list.txt") << "images/checker.pbm\n  images/noise,odd.pbm\n";
    const ProcessResult run = runProcess({LABELPROFILE_PATH, "--repetitions", "2", "--programs", "Tessal,Varnel",
                                          "--out", dir + "profile.csv", dir, dir + "list.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    std::ifstream in(dir + "profile.csv");
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> facts;
    const auto rows = csvRows(text.str(), facts);
    ASSERT_EQ(rows.size(), 5u);  // header and 2 x 2 rows
    const std::vector<std::string>& header = rows[0];
    EXPECT_EQ(header.front(), "position");
    EXPECT_EQ(header.back(), "image");
    auto column = [&](const std::string& name) {
        return size_t(std::find(header.begin(), header.end(), name) - header.begin());
    };
    ASSERT_LT(column("pixel_tests"), header.size());
    EXPECT_EQ(rows[1][column("program")], "Tessal");
    EXPECT_EQ(rows[2][column("program")], "Varnel");
    EXPECT_EQ(rows[1][column("pixel_tests")], "27");
    EXPECT_EQ(rows[1][column("stage2")], "flattening");
    EXPECT_EQ(rows[2][column("stage3")], "second scan");
    EXPECT_EQ(rows[2][column("joins")], "1");
    EXPECT_EQ(rows[1].back(), "images/checker.pbm");
    EXPECT_EQ(rows[3][column("position")], "2");
    EXPECT_EQ(rows[3][column("width")], "45");
    // A name with a comma is quoted, whole, as the last field.
    EXPECT_EQ(rows[3].size(), header.size());
    EXPECT_EQ(rows[3].back(), "images/noise,odd.pbm");
    EXPECT_NE(text.str().find(",\"images/noise,odd.pbm\"\n"), std::string::npos);
    const bool uniformFact = std::any_of(facts.begin(), facts.end(), [](const std::string& fact) {
        return fact.rfind("# uniform tests per block: Tessal 6.36926", 0) == 0;
    });
    EXPECT_TRUE(uniformFact);
    const bool countersFact = std::any_of(facts.begin(), facts.end(), [](const std::string& fact) {
        return fact.rfind("# hardware counters: ", 0) == 0;
    });
    EXPECT_TRUE(countersFact);
}

TEST(Tool, ReportsImagesItCannotReadAndGoesOn) {
    const std::string dir = workDir();
    writeBitmap(dir + "images/lone.pbm", handCounted()[0].image);
    std::ofstream(dir + "images/bad.pbm") << "P1\n9 9\n0101\n";
    std::ofstream(dir + "list.txt") << "images/missing.pbm images/bad.pbm images/lone.pbm\n";
    const ProcessResult run = runProcess({LABELPROFILE_PATH, "--programs", "Mirran", dir, dir + "list.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("labelprofile: " + dir + "images/missing.pbm: No such file or directory\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("labelprofile: " + dir + "images/bad.pbm: truncated pixel data"), std::string::npos)
        << run.err;
    std::vector<std::string> facts;
    const auto rows = csvRows(run.out, facts);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][0], "3");  // its position in the list
    EXPECT_EQ(rows[1].back(), "images/lone.pbm");
}

TEST(Tool, RefusesBadArguments) {
    const std::string dir = workDir();
    std::ofstream(dir + "list.txt") << "\n";
    const std::vector<std::vector<std::string>> bad = {
        {},
        {dir},
        {"--repetitions", "0", dir, dir + "list.txt"},
        {"--repetitions", "3x", dir, dir + "list.txt"},
        {"--programs", "Tessal,Nobody", dir, dir + "list.txt"},
        {"--programs", "Tessal,Tessal", dir, dir + "list.txt"},
        {"--frobnicate", dir, dir + "list.txt"},
        {dir, dir + "list.txt", "extra"},
        {dir, dir + "list.txt", "--repetitions"},
        {"--repetitions", "+2", "--repetitions", "1001", dir, dir + "list.txt"},
        {"", dir, "", ""},
    };
    for (const auto& args : bad) {
        std::vector<std::string> argv = {LABELPROFILE_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        const ProcessResult run = runProcess(argv);
        EXPECT_EQ(run.status, 2) << argv.size();
        EXPECT_EQ(run.err.rfind("labelprofile: ", 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
    }
    const ProcessResult valueless = runProcess({LABELPROFILE_PATH, dir, dir + "list.txt", "--out"});
    EXPECT_EQ(valueless.err, "labelprofile: option --out needs a value\nTry 'labelprofile --help'.\n");
    const ProcessResult help = runProcess({LABELPROFILE_PATH, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: labelprofile [--repetitions N]", 0), 0u) << help.out;
    for (const char* option : {"--repetitions N", "--programs P1,P2,...", "--out FILE"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const ProcessResult missing = runProcess({LABELPROFILE_PATH, dir, dir + "no-list.txt"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "labelprofile: " + dir + "no-list.txt: No such file or directory\n");
}

// A FIFO or a device as the list or an image, or an endless name, is refused
// at once: none may hold the tool up or fill its memory.
TEST(Tool, InputsThatAreNoRegularFileOrNamesTooLongAreRefused) {
    const std::string dir = workDir();
    writeBitmap(dir + "images/lone.pbm", handCounted()[0].image);
    mkfifo((dir + "fifo").c_str(), 0600);
    mkfifo((dir + "images/fifo.pbm").c_str(), 0600);
    std::ofstream(dir + "long.txt") << "images/lone.pbm " << std::string(100, 'n') << "\n";
    std::ofstream(dir + "list.txt") << "images/fifo.pbm images/lone.pbm\n";
    const struct {
        std::string list, message;
        size_t rows;  // besides the header; 0: no CSV
    } cases[] = {
        {dir + "fifo", dir + "fifo: not a regular file\n", 0},
        {"/dev/zero", "/dev/zero: not a regular file\n", 0},
        {dir + "long.txt", dir + "long.txt: a name of more than 99 characters: " + std::string(100, 'n') + "...\n", 0},
        {dir + "list.txt", dir + "images/fifo.pbm: not a regular file\n", 1},
    };
    for (const auto& c : cases) {
        const ProcessResult run =
            runProcess({"/usr/bin/timeout", "10", LABELPROFILE_PATH, "--programs", "Mirran", dir, c.list});
        EXPECT_EQ(run.status, 1) << c.list;
        EXPECT_NE(run.err.find("labelprofile: " + c.message), std::string::npos) << run.err;
        std::vector<std::string> facts;
        EXPECT_EQ(csvRows(run.out, facts).size(), c.rows ? c.rows + 1 : 0) << c.list;
    }
}

TEST(Tool, OutputOverAnInputIsRefusedAndAFailedWriteKeepsTheEarlierFile) {
    const std::string dir = workDir();
    writeBitmap(dir + "images/lone.pbm", handCounted()[0].image);
    std::ofstream(dir + "list.txt") << "images/lone.pbm\n";
    std::filesystem::remove(dir + "image-link.pbm");
    ASSERT_EQ(link((dir + "images/lone.pbm").c_str(), (dir + "image-link.pbm").c_str()), 0);
    const std::string image = read_file(dir + "images/lone.pbm");
    for (const std::string& out : {dir + "list.txt", dir + "images/lone.pbm", dir + "image-link.pbm"}) {
        const ProcessResult run =
            runProcess({LABELPROFILE_PATH, "--programs", "Mirran", "--out", out, dir, dir + "list.txt"});
        EXPECT_EQ(run.status, 1) << out;
        EXPECT_EQ(run.err, "labelprofile: " + out + ": the output would overwrite an input\n");
        EXPECT_EQ(read_file(dir + "list.txt"), "images/lone.pbm\n");
        EXPECT_EQ(read_file(dir + "images/lone.pbm"), image);
    }
    // A CSV that does not fit leaves the earlier one whole.
    const std::string earlier = "an earlier profile\n";
    std::ofstream(dir + "profile.csv") << earlier;
    ProcessOptions options;
    options.fileSizeLimit = 200;
    const ProcessResult full = runProcess(
        {LABELPROFILE_PATH, "--programs", "Mirran", "--out", dir + "profile.csv", dir, dir + "list.txt"}, options);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err.substr(full.err.rfind("labelprofile: ")),
              "labelprofile: " + dir + "profile.csv: cannot write: File too large\n");
    EXPECT_EQ(read_file(dir + "profile.csv"), earlier);
}

// Without its probe modules beside it the tool measures nothing and says why.
TEST(Tool, NeedsItsModulesBesideIt) {
    const std::string dir = workDir();
    std::filesystem::copy_file(LABELPROFILE_PATH, dir + "labelprofile");
    std::ofstream(dir + "list.txt") << "\n";
    const ProcessResult run = runProcess({dir + "labelprofile", dir, dir + "list.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("labelprofile: " + dir + "labelprofile_stages.so: ", 0), 0u) << run.err;
}

}  // namespace
