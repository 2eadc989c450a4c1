// The A/B harness end to end on two stand-in sides whose times are fixed:
// the rounds of both link orders, the table that combines them, and the
// refusal of sides that label differently.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace {

// File names are appended directly, so the path must end in a slash for them to land inside the
// folder.
const std::string kWork = WORK_DIR;

// The running test's folder, emptied: tests run side by side, and none may
// read what another, or an earlier run, left.
std::string freshDir() {
    const std::string dir = kWork + testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// A small page in place of the synthetic A4 one, which takes its time to draw,
// in a fresh folder of the test's own.
std::string smallPage() {
    const std::string path = freshDir() + "page.pbm";
    std::ofstream(path) << "P1\n8 6\n00000000\n00000000\n00110100\n00110100\n00000000\n00000000\n";
    return path;
}

// The table for the stand-ins' times: the two orders' rounds, then combine.
std::vector<std::string> table(const std::vector<std::string>& env) {
    const std::string page = smallPage();
    const std::string dir = page.substr(0, page.rfind('/') + 1);
    ProcessOptions options;
    options.env = env;
    for (const std::string seed : {"1", "2"}) {
        const ProcessResult rounds = runProcess({AB_HARNESS_PATH, "measure", "--routines", "Fake", "--rounds", "12",
                                                 "--size", "64", "--page", page, "--seed", seed},
                                                options);
        EXPECT_EQ(rounds.status, 0) << rounds.err;
        std::ofstream(dir + "order" + seed) << rounds.out;
    }
    const ProcessResult combined = runProcess({AB_HARNESS_PATH, "combine", dir + "order1", dir + "order2"});
    EXPECT_EQ(combined.status, 0) << combined.err;
    std::vector<std::string> lines;
    std::istringstream in(combined.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(AbHarness, TheRatioIsNewOverOldWithItsVerdictPerClass) {
    const struct {
        const char* oldMs;
        const char* newMs;
        const char* ratio;
        const char* verdict;
    } cases[] = {
        {"1", "2", "2.000", "slower"}, {"2", "1", "0.500", "faster"}, {"3", "3", "1.000", "no difference shown"}};
    for (const auto& c : cases) {
        const std::vector<std::string> lines =
            table({std::string("FAKE_OLD_MS=") + c.oldMs, std::string("FAKE_NEW_MS=") + c.newMs});
        ASSERT_EQ(lines.size(), 6u) << c.verdict;  // the header and five classes
        EXPECT_EQ(lines[0].substr(0, 30), "class      routine  new/old  9");
        const std::vector<std::string> classes = {"random0.1", "random0.5", "random0.9", "blobs4", "page"};
        for (size_t k = 0; k < classes.size(); ++k) {
            std::istringstream fields(lines[k + 1]);
            std::string name, routine, ratio, interval, orders;
            fields >> name >> routine >> ratio >> interval >> orders;
            EXPECT_EQ(name, classes[k]);
            EXPECT_EQ(routine, "Fake");
            EXPECT_EQ(ratio, c.ratio) << lines[k + 1];
            EXPECT_EQ(interval, std::string(c.ratio) + "-" + c.ratio) << lines[k + 1];
            EXPECT_EQ(orders, std::string(c.ratio) + "|" + c.ratio) << lines[k + 1];
            EXPECT_NE(lines[k + 1].find(" 12+12  " + std::string(c.verdict)), std::string::npos) << lines[k + 1];
        }
    }
}

// Sides whose label images differ are not timed: other components, or the
// same components numbered otherwise, since the revisions are compared byte
// for byte, not as partitions.
TEST(AbHarness, SidesThatLabelDifferentlyAreNotTimed) {
    for (const char* fault : {"FAKE_SPLIT=1", "FAKE_SWAPPED=1"}) {
        ProcessOptions options;
        options.env = {fault};
        const ProcessResult run = runProcess({AB_HARNESS_PATH, "measure", "--routines", "Fake", "--rounds", "12",
                                              "--size", "64", "--page", smallPage()},
                                             options);
        EXPECT_EQ(run.status, 1) << fault;
        EXPECT_EQ(run.out, "") << fault;
        EXPECT_EQ(run.err, "ab: Fake labels random0.1 differently in the two revisions\n") << fault;
    }
}

// A revision that is empty or unknown is refused before anything is built
// or the work folder is made.
TEST(AbScript, AnEmptyOrUnknownRevisionIsRefusedBeforeBuilding) {
    const std::string work = kWork + "ab-work";
    std::filesystem::remove_all(work);
    const struct {
        std::vector<std::string> revisions;
        std::string error;
    } cases[] = {
        {{""}, "ab: an empty revision name (NEW left out is the work tree)\n"},
        {{"HEAD", ""}, "ab: an empty revision name (NEW left out is the work tree)\n"},
        {{"no-such-revision-of-ab"}, "ab: no-such-revision-of-ab: not a revision of this repository\n"},
        {{"HEAD", "no-such-revision-of-ab"}, "ab: no-such-revision-of-ab: not a revision of this repository\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {AB_SCRIPT_PATH, "--work", work};
        argv.insert(argv.end(), c.revisions.begin(), c.revisions.end());
        ProcessOptions options;
        options.signalAfterMs = 20000;  // a script that builds instead of refusing
        const ProcessResult run = runProcess(argv, options);
        EXPECT_EQ(run.status, 1) << c.error;
        EXPECT_EQ(run.err, c.error);
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(std::filesystem::exists(work)) << c.error;
        std::filesystem::remove_all(work);
    }
}

TEST(AbHarness, ARoutineMissingOnEitherSideIsNamed) {
    // Fake comes first in the list, but the error must be the single line about Tessal. Neither a
    // page nor a size is given.
    const ProcessResult run = runProcess({AB_HARNESS_PATH, "measure", "--routines", "Fake,Tessal", "--rounds", "12"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ab: the old revision has no routine Tessal\n");
}

}  // namespace
