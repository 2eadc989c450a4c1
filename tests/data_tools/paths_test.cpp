// Where the tools look for their inputs: the path as given, or else the same
// name under BASE_DIR, told on standard error; and tobitmap making its
// output's folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/data_tools/test_dir.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tools/bitmap/cli.h"

namespace fs = std::filesystem;

namespace {

const std::string kBase = TOOL_TEST_BASE;

TEST(InputPath, AsGivenFirstThenUnderTheBase) {
    const std::string here = testDir();
    const std::string base = here + "base/";
    fs::create_directories(base + "sub");
    write_file(here + "both.txt", "here");
    write_file(base + "both.txt", "base");
    write_file(base + "sub/only_base.txt", "base");
    write_file(here + "only_here.txt", "here");
    const struct {
        std::string given, base, path, said;
    } cases[] = {
        {here + "both.txt", base, here + "both.txt", ""},
        {here + "only_here.txt", base, here + "only_here.txt", ""},
        {"sub/only_base.txt", base, base + "sub/only_base.txt",
         "tool: sub/only_base.txt: not found; using " + base + "sub/only_base.txt\n"},
        {"sub/nowhere.txt", base, "sub/nowhere.txt", ""},
        {"sub/only_base.txt", "", "sub/only_base.txt", ""},
        {"", base, "", ""},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(input_path("tool", c.given, c.base), c.path) << c.given;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said) << c.given;
    }
}

// The tools built with a base folder of the tests', run from a folder where
// the names are not.
class ToolsAtTheBase : public testing::Test {
protected:
    void SetUp() override {
        here = testDir();
        rel = std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "/";
        fs::remove_all(kBase + rel);
        fs::create_directories(kBase + rel);
    }
    ProcessResult run(std::vector<std::string> args) const {
        ProcessOptions options;
        options.dir = here;
        return runProcess(args, options);
    }
    std::string using_(const char* tool, const std::string& name) const {
        return std::string(tool) + ": " + rel + name + ": not found; using " + kBase + rel + name + "\n";
    }
    std::string here, rel;
};

TEST_F(ToolsAtTheBase, ColouriseTobitmapAndReportFindTheirInputsThereAndSaySo) {
    write_file(kBase + rel + "labels.pgm", "P2\n4 3\n1\n0 1 0 0\n0 1 1 0\n0 0 0 0\n");
    ProcessResult colour = run({COLOURISE_AT_BASE, rel + "labels.pgm", "labels.png"});
    EXPECT_EQ(colour.status, 0) << colour.err;
    EXPECT_EQ(colour.err, using_("colourise", "labels.pgm"));
    EXPECT_TRUE(fs::exists(here + "labels.png"));

    // A file of that name here wins, and nothing is said.
    fs::create_directories(here + rel);
    write_file(here + rel + "labels.pgm", "P2\n2 2\n0\n0 0\n0 0\n");
    colour = run({COLOURISE_AT_BASE, rel + "labels.pgm", "here.png"});
    EXPECT_EQ(colour.status, 0) << colour.err;
    EXPECT_EQ(colour.err, "");
    fs::remove_all(here + rel);

    // Found nowhere: the message names the path as typed.
    colour = run({COLOURISE_AT_BASE, rel + "nowhere.pgm", "x.png"});
    EXPECT_EQ(colour.status, 1);
    EXPECT_EQ(colour.err, "colourise: " + rel + "nowhere.pgm: No such file or directory\n");

    // tobitmap makes the folders of its output.
    write_file(kBase + rel + "grey.pgm", "P2\n3 2\n255\n0 255 0\n255 0 255\n");
    const ProcessResult bitmap = run({TOBITMAP_AT_BASE, rel + "grey.pgm", "new/folder/grey.pbm"});
    EXPECT_EQ(bitmap.status, 0) << bitmap.err;
    EXPECT_EQ(bitmap.err.find(using_("tobitmap", "grey.pgm")), 0u) << bitmap.err;
    EXPECT_NE(read_file(here + "new/folder/grey.pbm").find("3 2\n101\n010\n"), std::string::npos);

    write_file(kBase + rel + "results.txt", "# programs: Tessal,Mine\n1.000000,2.000000,8,8,10,1\n");
    write_file(kBase + rel + "list.txt", "images/one.pbm\n");
    const ProcessResult report = run({REPORT_AT_BASE, "--results", rel + "results.txt", "--list", rel + "list.txt",
                                      "--no-charts", "--no-floor"});
    EXPECT_EQ(report.status, 0) << report.err;
    EXPECT_NE(report.err.find(using_("report", "results.txt") + using_("report", "list.txt")), std::string::npos)
        << report.err;
    // Beside the results it found.
    EXPECT_TRUE(fs::exists(kBase + rel + "results-report/report.md"));
}

}  // namespace
