#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/sanitizers.h"

namespace fs = std::filesystem;

namespace {

const std::string kBase = TEST_BASE_DIR;

// Far above what a labeller needs to refuse a file (a few MiB), far below
// any image a hostile header asks for (hundreds of MiB and up).
constexpr long kPeakLimitKb = 64 * 1024;

// The same bound on the address space: memory reserved and never touched
// stays out of the peak resident figure but not out of this. The
// sanitizers reserve terabytes of shadow memory, so it holds only without them.
constexpr long kAddressSpaceLimit = 256L << 20;

ProcessOptions measured() {
    ProcessOptions options;
    options.peakRss = PEAK_RSS_PATH;
    return options;
}

struct Program {
    std::string name, path;
};

// "Name=path,Name=path..." as the build gives it.
std::vector<Program> programs() {
    std::vector<Program> all;
    std::stringstream list{std::string(LABELLER_PROGRAMS)};
    for (std::string entry; std::getline(list, entry, ',');) {
        const size_t equals = entry.find('=');
        all.push_back({entry.substr(0, equals), entry.substr(equals + 1)});
    }
    return all;
}

struct Hostile {
    const char* name;
    std::string content;
    std::string reason;
};

std::string zerosAndOnes(size_t count) {
    std::string text(count, '0');
    for (size_t k = 1; k < count; k += 2) text[k] = '1';
    return text;
}

const std::vector<Hostile> kHostile = {
    {"overflow_65536", "P1 65536 65536\n" + zerosAndOnes(1000),
     "image size 65536 x 65536 is too large: at most 2147483647 pixels"},
    {"overflow_46341", "P1\n46341 46341\n" + zerosAndOnes(1000),
     "image size 46341 x 46341 is too large: at most 2147483647 pixels"},
    {"overflow_on_width", "P1 4294967297 2\n0000", "image width 4294967297 is out of range"},
    {"negative_width", "P1 -5 5\n" + zerosAndOnes(25), "image size -5 x 5 is too small: both sides must be at least 2"},
    {"int32_min_width", "P1 -2147483648 2\n" + zerosAndOnes(25),
     "image size -2147483648 x 2 is too small: both sides must be at least 2"},
    {"int32_min_height", "P1 2 -2147483648\n" + zerosAndOnes(25),
     "image size 2 x -2147483648 is too small: both sides must be at least 2"},
    {"negative_both", "P1 -65536 -65536\n" + zerosAndOnes(25),
     "image size -65536 x -65536 is too small: both sides must be at least 2"},
    {"zero_height", "P1 5 0\n", "image size 5 x 0 is too small: both sides must be at least 2"},
    {"zero_both", "P1\n0 0\n", "image size 0 x 0 is too small: both sides must be at least 2"},
    {"missing_size", "P1\n", "no image size in the header"},
    {"missing_height", "P1 5\n" + zerosAndOnes(25), "no image height in the header"},
    {"only_comments", "P1\n# 5 5\n# 11111\n", "no image size in the header"},
    {"non_numeric", "P1 five five\n" + zerosAndOnes(25), "no image size in the header"},
    {"non_numeric_height", "P1\n5 x5\n" + zerosAndOnes(25), "no image height in the header"},
    {"hex_size", "P1 0x10 0x10\n" + zerosAndOnes(256), "no image height in the header"},
    // 8 GiB of pixels promised, 1 MiB given: refused without allocating the image.
    {"promises_8_gib", "P1 46340 46340\n" + zerosAndOnes(1 << 20),
     "truncated pixel data: 2147395600 pixels expected, 1048576 found"},
    {"promises_1_5_gib", "P1 20000 20000\n0101", "truncated pixel data: 400000000 pixels expected, 4 found"},
    {"empty", "", "empty file"},
};

struct Case {
    Program program;
    Hostile hostile;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.program.name << " " << c.hostile.name; }

std::vector<Case> cases() {
    std::vector<Case> all;
    for (const Program& program : programs())
        for (const Hostile& hostile : kHostile) all.push_back({program, hostile});
    return all;
}

class HostileHeader : public testing::TestWithParam<Case> {};

TEST_P(HostileHeader, IsRefusedInOneLineWithoutALargeAllocation) {
    const Case& c = GetParam();
    fs::create_directories(kBase + "hostile");
    const std::string name = std::string("hostile/") + c.program.name + "_" + c.hostile.name + ".pbm";
    fs::remove(kBase + name + ".pgm");  // the folder is shared: only this case's leftover goes
    std::ofstream(kBase + name, std::ios::binary) << c.hostile.content;

    const ProcessResult run = runProcess({c.program.path, name}, measured());
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.err, c.program.name + ": " + kBase + name + ": " + c.hostile.reason + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.signal, 0);
    EXPECT_NE(run.status, 0);
    EXPECT_GT(run.peakKb, 0);
    EXPECT_LT(run.peakKb, kPeakLimitKb);
    std::printf("%s %s: peak %ld KiB\n", c.program.name.c_str(), c.hostile.name, run.peakKb);

    // With an output name, and within a small address space, the refusal
    // is the same, and no label image appears.
    ProcessOptions bounded;
    if (!kSanitized) bounded.addressSpaceLimit = kAddressSpaceLimit;
    const ProcessResult withOutput = runProcess({c.program.path, name, name + ".pgm"}, bounded);
    EXPECT_EQ(withOutput.err, run.err);
    EXPECT_EQ(withOutput.signal, 0);
    EXPECT_NE(withOutput.status, 0);
    EXPECT_FALSE(fs::exists(kBase + name + ".pgm"));
    fs::remove(kBase + name);
}

INSTANTIATE_TEST_SUITE_P(Files, HostileHeader, testing::ValuesIn(cases()), [](const auto& instance) {
    return instance.param.program.name + "_" + instance.param.hostile.name;
});

// The same labeller on a file of the same size whose header tells the truth
// needs far more memory: the bound above separates refusing from labelling.
TEST(HostileHeaderBound, AnHonestImageOfTheSameFileSizeNeedsMore) {
    const Program program = programs().front();
    fs::create_directories(kBase + "hostile");
    const std::string name = "hostile/honest.pbm";
    const int32_t side = 4096;  // 16 Mi pixels: two 64 MiB arrays
    std::ofstream(kBase + name, std::ios::binary) << "P1 4096 4096\n" << zerosAndOnes(size_t(side) * side);
    const ProcessResult run = runProcess({program.path, name}, measured());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_GT(run.peakKb, 2 * kPeakLimitKb);
    fs::remove(kBase + name);
}

// A real image of 1000000 x 2 (8 MB per image array) under address-space
// limits from too small to read it to enough for the whole run: each run
// either labels and writes the whole label image, or says "out of memory"
// and leaves no file. Never a signal, whichever allocation it is that fails.
TEST(OutOfMemory, EveryAllocationFailureIsReportedAndLeavesNoFile) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers' shadow memory does not fit an address-space limit";
    const int32_t cols = 1000000;
    fs::remove_all(kBase + "memory");  // what a failed run left would count as left by this one
    fs::create_directories(kBase + "memory");
    const std::string name = "memory/wide.pbm", output = "memory/wide.pgm";
    std::ofstream(kBase + name, std::ios::binary) << "P1 " << cols << " 2\n" << zerosAndOnes(size_t(cols) * 2);
    // Both rows are border: every label is 0.
    std::string labels = "P2\n" + std::to_string(cols) + " 2\n0\n";
    for (int row = 0; row < 2; ++row) {
        for (int32_t col = 0; col < cols; ++col) labels += "   0 ";
        labels += "\n";
    }
    for (const Program& program : programs()) {
        int labelled = 0, refused = 0;
        for (long megabytes = 8; megabytes <= 48; megabytes += 5) {
            ProcessOptions options;
            options.addressSpaceLimit = megabytes << 20;
            const ProcessResult run = runProcess({program.path, name, output}, options);
            const std::string where = program.name + " in " + std::to_string(megabytes) + " MiB";
            EXPECT_EQ(run.signal, 0) << where;
            if (run.status == 0) {
                ++labelled;
                EXPECT_EQ(run.err, "") << where;
                std::ifstream in(kBase + output, std::ios::binary);
                EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == labels) << where;
            } else {
                ++refused;
                EXPECT_EQ(run.err, program.name + ": " + kBase + name + ": out of memory\n") << where;
                EXPECT_EQ(run.out, "") << where;
            }
            fs::remove(kBase + output);
            EXPECT_EQ(std::distance(fs::directory_iterator(kBase + "memory"), {}), 1) << where << ": a file was left";
        }
        EXPECT_GT(labelled, 0) << program.name;
        EXPECT_GT(refused, 0) << program.name;
    }
    fs::remove_all(kBase + "memory");
}

// A file whose first bytes look like another format but which reads as a
// plain bitmap (the magic word is not checked) and then runs out of memory
// is refused for the memory, not for the format it looks like.
TEST(OutOfMemory, IsNotBlamedOnTheFormatAFileLooksLike) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers' shadow memory does not fit an address-space limit";
    const int32_t cols = 1000000;
    fs::remove_all(kBase + "memory_p4");  // what a failed run left would count as left by this one
    fs::create_directories(kBase + "memory_p4");
    const std::string name = "memory_p4/wide.pbm";
    std::ofstream(kBase + name, std::ios::binary) << "P4 " << cols << " 2\n" << zerosAndOnes(size_t(cols) * 2);
    const std::vector<Program> all = programs();
    const Program& program = all.front();
    ProcessOptions options;
    options.addressSpaceLimit = long{8} << 20;  // less than one image array
    const ProcessResult run = runProcess({program.path, name, "memory_p4/wide.pgm"}, options);
    EXPECT_EQ(run.signal, 0);
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.err, program.name + ": " + kBase + name + ": out of memory\n");
    fs::remove_all(kBase + "memory_p4");
}

}  // namespace
