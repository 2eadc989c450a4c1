// The pTessal and psTessal programs: the label file Tessal writes, at every
// thread count LABELBENCH_THREADS gives them, and a clear refusal of a count
// they cannot use.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/sanitizers.h"

namespace fs = std::filesystem;

namespace {

const std::string kBase = TEST_BASE_DIR;

// A plain bitmap of random pixels, tall enough for more strips than the
// threads asked for below.
std::string randomBitmap(int cols, int rows, double density, unsigned seed) {
    // The fixed seed makes runs repeatable. The exact pixels do not matter, since the expected
    // labels are computed from the same file.
    std::mt19937 generator(seed);
    std::bernoulli_distribution foreground(density);
    std::string text = "P1\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n";
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < cols; ++col) text += foreground(generator) ? '1' : '0';
        text += '\n';
    }
    return text;
}

class Programs : public testing::Test {
protected:
    // Each test gets a directory named after itself, emptied first so that files from an earlier
    // run cannot satisfy a check. The test name is appended without a separator, so TEST_BASE_DIR
    // has to end in a slash for the directory to lie inside it.
    void SetUp() override {
        dir = kBase + testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The same directory without the base, trailing slash kept: the programs are given paths
        // under name, while the test reads and writes through dir.
        name = dir.substr(kBase.size());
    }
    static ProcessResult run(const std::string& program, std::vector<std::string> args, std::vector<std::string> env) {
        args.insert(args.begin(), program);
        ProcessOptions options;
        options.env = std::move(env);
        return runProcess(args, options);
    }
    std::string dir, name;
};

TEST_F(Programs, WriteTessalsLabelFileAtEveryThreadCount) {
    write_file(dir + "in.txt", randomBitmap(97, 83, 0.55, 3));
    ASSERT_EQ(run(TESSAL_PATH, {name + "in.txt", name + "tessal.pgm"}, {}).status, 0);
    const std::string expected = read_file(dir + "tessal.pgm");
    // An empty reference would let empty outputs pass as equal.
    ASSERT_FALSE(expected.empty());
    // The empty string sets the variable without a value, which selects the default thread count
    // instead of being refused.
    for (const char* program : {PTESSAL_PATH, PSTESSAL_PATH})
        for (const char* threads : {"1", "2", "3", "8", "45", ""}) {
            const ProcessResult result =
                run(program, {name + "in.txt", name + "out.pgm"}, {std::string("LABELBENCH_THREADS=") + threads});
            EXPECT_EQ(result.status, 0) << program << " " << threads << ": " << result.err;
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(read_file(dir + "out.pgm"), expected) << program << ", " << threads << " threads";
            // Removed so that a later run that writes nothing cannot pass on this run's output.
            fs::remove(dir + "out.pgm");
        }
}

TEST_F(Programs, RefuseAThreadCountTheyCannotUse) {
    write_file(dir + "in.txt", randomBitmap(9, 9, 0.5, 1));
    for (const char* value : {"0", "1025", "two", "-3"}) {
        const ProcessResult result =
            run(PTESSAL_PATH, {name + "in.txt", name + "out.pgm"}, {std::string("LABELBENCH_THREADS=") + value});
        EXPECT_EQ(result.status, 1) << value;
        EXPECT_EQ(result.out, "") << value;
        EXPECT_EQ(result.err,
                  std::string("pTessal: LABELBENCH_THREADS: \"") + value + "\" is not a thread count from 1 to 1024\n");
        EXPECT_FALSE(fs::exists(dir + "out.pgm")) << value;
    }
}

// Threads the system will not start (an address space too small for their
// stacks) are named as such, with the system's reason, not as a want of
// memory.
TEST_F(Programs, SayWhyTheirThreadsCannotStart) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers' shadow memory takes no address-space limit";
    write_file(dir + "in.txt", randomBitmap(160, 160, 0.5, 1));  // 80 block rows: a strip for every thread
    ProcessOptions options;
    options.env = {"LABELBENCH_THREADS=64"};
    options.addressSpaceLimit = 200L << 20;  // 64 stacks of 8 MiB do not fit
    const ProcessResult result = runProcess({PTESSAL_PATH, name + "in.txt", name + "out.pgm"}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "pTessal: " + dir + "in.txt: cannot start 64 threads: Resource temporarily unavailable\n");
    EXPECT_FALSE(fs::exists(dir + "out.pgm"));
}

TEST_F(Programs, ShowAThreadCountsControlCharactersOnce) {
    write_file(dir + "in.txt", randomBitmap(9, 9, 0.5, 1));
    const ProcessResult result =
        run(PTESSAL_PATH, {name + "in.txt", name + "out.pgm"}, {std::string("LABELBENCH_THREADS=7\x1b[2J\\")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "pTessal: LABELBENCH_THREADS: \"7\\e[2J\\\\\" is not a thread count from 1 to 1024\n");
}

}  // namespace
