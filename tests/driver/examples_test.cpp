// The outside labellers of examples/ run through the driver's batch next to
// Tessal and pass its cross-check; a label image that parts from the others
// in the border frame is told the frame's rule.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace fs = std::filesystem;

namespace {

const std::string kBase = TEST_BASE_DIR;

class Examples : public testing::Test {
protected:
    void SetUp() override {
        rel = std::string("examples_") + testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        dir = kBase + rel;
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::create_directories(WORK_DIR);
    }

    // The scriptable batch over `names` (files of `dir`), two passes.
    ProcessResult batch(const std::vector<std::string>& names, const std::string& programs) const {
        std::string list;
        for (const std::string& name : names) list += rel + name + "\n";
        write_file(dir + "list", list);
        ProcessOptions options;
        options.dir = WORK_DIR;
        return runProcess({DRIVER_PATH, "--list", rel + "list", "--results", rel + "results.csv", "--passes", "2",
                           "--programs", programs},
                          options);
    }

    std::string rel, dir;
};

// A plain bitmap of `rows` x `cols` with independent pixels, the border frame
// included: the readers must clear it. `header` goes between the magic
// word and the size.
std::string randomBitmap(int cols, int rows, double density, unsigned seed, const std::string& header) {
    std::mt19937 generator(seed);
    std::bernoulli_distribution foreground(density);
    std::string text = "P1\n" + header + std::to_string(cols) + " " + std::to_string(rows) + "\n";
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < cols; ++col) text += foreground(generator) ? "1 " : "0 ";
        text += "\n";
    }
    return text;
}

TEST_F(Examples, ThePythonAndCLabellersAgreeWithTessalInTheBatch) {
    write_file(dir + "dense.pbm", randomBitmap(61, 47, 0.55, 1, ""));
    write_file(dir + "sparse.pbm", randomBitmap(64, 3, 0.3, 2, "# a comment\n# and another\n"));
    write_file(dir + "speckle.pbm", randomBitmap(37, 90, 0.2, 3, "# one comment\n"));
    write_file(dir + "ones.pbm", "P1 9 7\n" + std::string(63, '1') + "\n");
    const std::vector<std::string> names = {"dense.pbm", "sparse.pbm", "speckle.pbm", "ones.pbm"};
    const ProcessResult result =
        batch(names, std::string(TESSAL_PATH) + "," + TWO_PASS_C_PATH + "," + TWO_PASS_PY_PATH);
    ASSERT_EQ(result.status, 0) << result.err;

    const std::vector<std::string> checked = split_lines(read_file(dir + "results.csv.check"));
    ASSERT_EQ(checked.size(), names.size()) << result.err;
    for (size_t k = 0; k < names.size(); ++k) {
        const std::string tail = ",agree," + rel + names[k];
        EXPECT_EQ(checked[k].rfind(std::to_string(k + 1) + ",", 0), 0u) << checked[k];
        EXPECT_EQ(checked[k].substr(checked[k].size() - std::min(tail.size(), checked[k].size())), tail) << result.err;
    }
    // A 9 x 7 image of 1s keeps one component inside its frame; the
    // three-row image keeps none.
    EXPECT_EQ(checked[3], "4,63,1,agree," + rel + "ones.pbm");
    EXPECT_EQ(checked[1], "2," + checked[1].substr(2, checked[1].find(',', 2) - 2) + ",0,agree," + rel + "sparse.pbm");

    const std::vector<std::string> results = split_lines(read_file(dir + "results.csv"));
    ASSERT_EQ(results.size(), 1 + 2 * names.size());
    EXPECT_EQ(results[0], "# programs: Tessal,two_pass_c,two_pass.py");
    for (size_t k = 1; k < results.size(); ++k) {
        const char* at = results[k].c_str();
        for (int program = 0; program < 3; ++program) {
            char* end = nullptr;
            const double time = std::strtod(at, &end);
            EXPECT_TRUE(std::isfinite(time) && time >= 0 && *end == ',') << results[k];
            at = end + 1;
        }
    }
}

TEST_F(Examples, ADifferenceInTheBorderFrameIsToldTheFramesRule) {
    // One component inside the frame; the script labels every pixel as one,
    // frame included.
    write_file(dir + "one.pbm", "P1\n8 6\n00000000\n00000000\n00110000\n00011000\n00000000\n00000000\n");
    const std::string script = dir + "framed.sh";
    std::string labels = "P2\\n8 6\\n1\\n";
    for (int row = 0; row < 6; ++row) labels += "1 1 1 1 1 1 1 1\\n";
    write_file(script, "#!/bin/sh\n[ $# -eq 2 ] && printf '" + labels + "' > \"$LABELBENCH_BASE_DIR$2\"\nprintf 1.0\n");
    fs::permissions(script, fs::perms::owner_all);

    const ProcessResult result = batch({"one.pbm"}, std::string(TESSAL_PATH) + "," + script);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("labelbench: " + rel +
                              "one.pbm: framed.sh gave no usable label image: label 1 on "
                              "background at row 0, column 0, inside the two-pixel frame along the border, "
                              "which is background by contract\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(read_file(dir + "results.csv.check"), "1,4,1,disagree framed.sh=failed," + rel + "one.pbm\n");
}

}  // namespace
