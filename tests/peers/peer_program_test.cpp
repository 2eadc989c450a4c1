/*
 * Runs each labelling program as a separate process and checks what a caller sees: standard
 * output, standard error, exit status and the file written. Every test gets an empty folder under
 * the base directory. The tests reach it by absolute path, while the programs are given names
 * relative to the base, so a passing run also shows that they resolve names there.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/support/process.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

// Must end in a slash, since folder names are appended to it directly.
const std::string kBase = TEST_BASE_DIR;

// Two single pixels: the one at row 2 comes first in pixel-raster order,
// though the one at row 3 lies in the earlier 2x2 block.
const std::string kImage = "P1\n8 6\n00000000\n00000000\n00000100\n00100000\n00000000\n00000000\n";
// Compared byte for byte, so the layout counts: each label is right-aligned in four characters and
// followed by a space, even at the end of a row.
const std::string kLabels =
    "P2\n8 6\n2\n"
    "   0    0    0    0    0    0    0    0 \n"
    "   0    0    0    0    0    0    0    0 \n"
    "   0    0    0    0    0    1    0    0 \n"
    "   0    0    2    0    0    0    0    0 \n"
    "   0    0    0    0    0    0    0    0 \n"
    "   0    0    0    0    0    0    0    0 \n";

struct Program {
    const char* name;
    const char* path;
};

void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

const Program kPrograms[] = {
    {"Varnel", VARNEL_PATH}, {"Dorvik", DORVIK_PATH},       {"Quelto", QUELTO_PATH},
    {"Mirran", MIRRAN_PATH}, {"UnionFind", UNIONFIND_PATH},  // the example labeller of examples/
};

class PeerProgram : public testing::TestWithParam<Program> {
protected:
    void SetUp() override {
        name = std::string(GetParam().name) + "_" + testing::UnitTest::GetInstance()->current_test_info()->name();
        // A parameterized test's name holds a slash, which would nest folders:
        // LabelsThroughTheSharedEntry/Varnel gives Varnel_LabelsThroughTheSharedEntry_Varnel. The
        // closing slash is added after this loop, or it would be replaced too.
        for (char& ch : name)
            if (ch == '/') ch = '_';
        name += "/";
        dir = kBase + name;
        // Files left by an earlier run would upset the count of directory entries below.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ProcessResult run(std::vector<std::string> args) const {
        args.insert(args.begin(), GetParam().path);
        return runProcess(args);
    }
    static std::string get(const std::string& path) { return read_file(path); }
    // The whole text has to match, so even a trailing newline fails.
    static bool isTime(const std::string& text) { return std::regex_match(text, std::regex("[0-9]+\\.[0-9]{6}")); }

    std::string dir, name;  // the test's folder, absolute and relative to the base
};

TEST_P(PeerProgram, LabelsThroughTheSharedEntry) {
    std::ofstream(dir + "in.txt") << kImage;

    const ProcessResult labelOnly = run({name + "in.txt"});
    EXPECT_TRUE(isTime(labelOnly.out)) << labelOnly.out;
    EXPECT_EQ(labelOnly.err, "");
    EXPECT_EQ(labelOnly.status, 0);
    // Only in.txt is there: without an output name nothing is written. This has to be counted
    // before the next run adds out.pgm.
    EXPECT_EQ(size_t(std::distance(fs::directory_iterator(dir), {})), 1u);

    const ProcessResult written = run({name + "in.txt", name + "out.pgm"});
    EXPECT_TRUE(isTime(written.out)) << written.out;
    EXPECT_EQ(written.err, "");
    EXPECT_EQ(written.status, 0);
    EXPECT_EQ(get(dir + "out.pgm"), kLabels);
}

TEST_P(PeerProgram, WrongArgumentCountPrintsZeroTime) {
    // No argument and three lie just outside the accepted one or two. The first element spells out
    // its type because the loop cannot deduce one from a bare braced list.
    for (const auto& args : {std::vector<std::string>{}, {"a", "b", "c"}}) {
        const ProcessResult result = run(args);
        EXPECT_EQ(result.out, "0.000000");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
    }
}

TEST_P(PeerProgram, RefusesAMissingFileUnderItsOwnName) {
    const ProcessResult result = run({name + "missing.txt"});
    // The program is given the relative name but must report the full path it tried. Unlike a
    // wrong argument count, this prints no time and exits with a nonzero status.
    EXPECT_EQ(result.err, std::string(GetParam().name) + ": " + dir +
                              "missing.txt: No such file or directory; names are taken under BASE_DIR (" + kBase +
                              ")\n");
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.status, 0);
}

// The suffix becomes part of the test's name, so each program name must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(All, PeerProgram, testing::ValuesIn(kPrograms),
                         [](const auto& instance) { return instance.param.name; });

}  // namespace
