#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/support/process.h"

namespace fs = std::filesystem;

namespace {

const std::string kBase = TEST_BASE_DIR;

// 5 x 5 with the one interior pixel set: one component, labelled 1.
const std::string kImage = "P1\n5 5\n00000\n00000\n00100\n00000\n00000\n";
const std::string kLabels =
    "P2\n5 5\n1\n"
    "   0    0    0    0    0 \n   0    0    0    0    0 \n   0    0    1    0    0 \n"
    "   0    0    0    0    0 \n   0    0    0    0    0 \n";

class Entry : public testing::Test {
protected:
    void SetUp() override {
        dir = kBase + testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        fs::remove_all(dir);
        fs::create_directories(dir);
        name = dir.substr(kBase.size());  // the test's folder, relative to the base
    }
    static void put(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    static std::string get(const std::string& path) {
        std::ostringstream text;
        text << std::ifstream(path).rdbuf();
        return text.str();
    }
    static ProcessResult run(std::vector<std::string> args) {
        args.insert(args.begin(), LABELLER_PATH);
        return runProcess(args);
    }
    static bool isTime(const std::string& text) { return std::regex_match(text, std::regex("[0-9]+\\.[0-9]{6}")); }
    size_t filesInDir() const { return size_t(std::distance(fs::directory_iterator(dir), {})); }

    std::string dir, name;
};

TEST_F(Entry, WrongArgumentCountPrintsZeroTime) {
    for (const auto& args : {std::vector<std::string>{}, {"a", "b", "c"}, {"a", "b", "c", "d"}}) {
        const ProcessResult result = run(args);
        EXPECT_EQ(result.out, "0.000000");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
    }
}

TEST_F(Entry, OneArgumentLabelsAndWritesNothing) {
    put(dir + "in.txt", kImage);
    const ProcessResult result = run({name + "in.txt"});
    EXPECT_TRUE(isTime(result.out)) << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(filesInDir(), 1u);
}

TEST_F(Entry, TwoArgumentsWriteTheLabelImage) {
    put(dir + "in.txt", kImage);
    put(dir + "out.pgm", "old contents that must go");
    const ProcessResult result = run({name + "in.txt", name + "out.pgm"});
    EXPECT_TRUE(isTime(result.out)) << result.out;
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(get(dir + "out.pgm"), kLabels);
}

TEST_F(Entry, OutputNameEqualToInputReplacesTheInput) {
    put(dir + "same.txt", kImage);
    const ProcessResult result = run({name + "same.txt", name + "same.txt"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(get(dir + "same.txt"), kLabels);
}

TEST_F(Entry, NamesAreJoinedToTheBaseWhateverTheyStartWith) {
    put(dir + "-dash.txt", kImage);
    const ProcessResult dash = run({name + "-dash.txt", name + "-out"});
    EXPECT_EQ(dash.status, 0) << dash.err;
    EXPECT_EQ(get(dir + "-out"), kLabels);

    // A leading "/" stays inside the base folder.
    fs::create_directories(kBase + "abs");
    put(kBase + "abs/in.txt", kImage);
    const ProcessResult slash = run({"/abs/in.txt"});
    EXPECT_EQ(slash.status, 0) << slash.err;
    EXPECT_TRUE(isTime(slash.out));
}

TEST_F(Entry, FailuresNameTheProgramPathAndReason) {
    put(dir + "short.txt", "P1 9 9\n0101010101");
    put(dir + "good.txt", kImage);
    const std::string longName(200 - kBase.size(), 'x');  // joins to exactly 200 characters
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{name + "missing.txt"}, "Tessal: " + dir + "missing.txt: No such file or directory\n"},
        {{name + "short.txt", name + "out.pgm"},
         "Tessal: " + dir + "short.txt: truncated pixel data: 81 pixels expected, 10 found\n"},
        {{name + "good.txt", name + "no/such/dir.pgm"}, "Tessal: " + dir + "no/such/dir.pgm: No such file or directory\n"},
        {{longName}, "Tessal: " + kBase + longName + ": path too long (200 characters, at most 199)\n"},
        {{name + "good.txt", longName}, "Tessal: " + kBase + longName + ": path too long (200 characters, at most 199)\n"},
        {{name}, "Tessal: " + dir + ": not a regular file\n"},
    };
    for (const Case& c : cases) {
        const ProcessResult result = run(c.args);
        EXPECT_EQ(result.err, c.message);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.status, 0);
    }
    EXPECT_EQ(filesInDir(), 2u);  // no label image was left anywhere
}

TEST_F(Entry, ALongestPathStillWorks) {
    const std::string longest = name + std::string(199 - dir.size(), 'y');
    put(kBase + longest, kImage);
    const ProcessResult result = run({longest});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(isTime(result.out));
}

TEST_F(Entry, AFullDiskLeavesNoPartialLabelImage) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    put(dir + "in.txt", kImage);
    fs::create_symlink("/dev/full", dir + "full");
    const ProcessResult result = run({name + "in.txt", name + "full"});
    EXPECT_EQ(result.err, "Tessal: " + dir + "full: cannot write: No space left on device\n");
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(result.out, "");
}

}  // namespace
