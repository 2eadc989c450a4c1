#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace fs = std::filesystem;

namespace {

const std::string kBase = TEST_BASE_DIR;
const std::string kWork = WORK_DIR;
const char* const kPrograms[] = {"Varnel", "Dorvik", "sTessal", "Tessal", "Quelto", "Mirran"};
constexpr int kPasses = 50;  // the driver walks a list this many times

std::string get(const std::string& path) {
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

std::vector<std::string> split(const std::string& text, char at) {
    std::vector<std::string> parts(1);
    for (char ch : text) {
        if (ch == at) parts.emplace_back();
        else parts.back() += ch;
    }
    return parts;
}

// The lines of a text that ends with a line feed (or is empty).
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all = split(text, '\n');
    all.pop_back();
    return all;
}

struct Picture {
    std::string name;
    int cols, rows, ones;
};

class Drill : public testing::Test {
protected:
    void SetUp() override {
        const std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
        work = kWork + test + "/";
        fs::remove_all(work);
        fs::create_directories(work);
        rel = "drills/" + test + "/";
        dir = kBase + rel;
        fs::remove_all(dir);
        fs::create_directories(dir);
    }

    // The six programs in the driver's folder, each the stand-in labeller,
    // but for `missing`.
    void install(const std::string& missing = "") {
        for (const char* program : kPrograms)
            if (program != missing) fs::create_symlink(DRILL_LABELLER_PATH, work + program);
    }

    // Images with the given facts, and a list naming them.
    void images(const std::vector<Picture>& given) {
        std::string list;
        for (const Picture& picture : given) {
            std::string text = "P1\n" + std::to_string(picture.cols) + " " + std::to_string(picture.rows) + "\n";
            int ones = picture.ones;
            for (int k = 0; k < picture.cols * picture.rows; ++k) {
                text += k % 2 == 0 && ones > 0 ? (--ones, '1') : '0';
                if ((k + 1) % picture.cols == 0) text += '\n';
            }
            std::ofstream(dir + picture.name, std::ios::binary) << text;
            list += rel + picture.name + "\n";
        }
        std::ofstream(dir + "list.txt") << list;
        pictures = given;
    }

    ProcessResult batch(const std::string& results, ProcessOptions options = {}) const {
        options.dir = work;
        options.input = "7 " + rel + "list.txt " + rel + results + "\n";
        return runProcess({DRIVER_PATH}, options);
    }

    // The results line of image `index` (from 0): the stand-ins' times, with
    // `failed` (a table index, or -1) as "nan", then rows, cols, ones and
    // the position of the image in the list.
    std::string line(size_t index, int failed = -1) const {
        std::string text;
        for (int program = 0; program < 6; ++program)
            text += program == failed ? "nan," : std::to_string(program + 1) + ".000000,";
        const Picture& picture = pictures[index];
        return text + std::to_string(picture.rows) + "," + std::to_string(picture.cols) + "," +
               std::to_string(picture.ones) + "," + std::to_string(index + 1) + "\n";
    }

    // A whole batch: every pass, every image.
    std::string allLines(int failed = -1) const {
        std::string text;
        for (int pass = 0; pass < kPasses; ++pass)
            for (size_t index = 0; index < pictures.size(); ++index) text += line(index, failed);
        return text;
    }

    // One line on standard error per image and pass, naming the program,
    // the image and the reason.
    void checkComplaints(const std::string& err, const std::string& program, const std::string& reason) const {
        std::string expected;
        for (int pass = 0; pass < kPasses; ++pass)
            for (const Picture& picture : pictures)
                expected += "labelbench: " + program + ": " + rel + picture.name + ": " + reason + "\n";
        EXPECT_EQ(err, expected);
    }

    std::string work, rel, dir;
    std::vector<Picture> pictures;
};

const std::vector<Picture> kTwoImages = {{"a.pbm", 6, 5, 7}, {"b.pbm", 9, 9, 30}};

TEST_F(Drill, AMissingPeerGetsNaNAndTheBatchGoesOn) {
    install("Dorvik");
    images(kTwoImages);
    const ProcessResult run = batch("results.csv");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(get(dir + "results.csv"), allLines(1));
    checkComplaints(run.err, "Dorvik", "cannot start ./Dorvik: No such file or directory");
}

TEST_F(Drill, APeerKilledByASignalGetsNaNAndTheBatchGoesOn) {
    install();
    images(kTwoImages);
    ProcessOptions options;
    options.env = {"DRILL_Quelto=segv"};
    const ProcessResult run = batch("results.csv", options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(get(dir + "results.csv"), allLines(4));
    checkComplaints(run.err, "Quelto", "printed nothing (killed by signal 11: Segmentation fault)");
}

TEST_F(Drill, APeerThatPrintsNothingGetsNaNAndTheBatchGoesOn) {
    install();
    images(kTwoImages);
    ProcessOptions options;
    options.env = {"DRILL_Mirran=silent"};
    const ProcessResult run = batch("results.csv", options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(get(dir + "results.csv"), allLines(5));
    checkComplaints(run.err, "Mirran", "printed nothing (exit status 0)");
}

TEST_F(Drill, AResultsFileThatCannotBeCreatedStopsTheBatchBeforeAnyRun) {
    // Every program would die by a signal, which the driver reports: a
    // silent standard error shows that none was started.
    install();
    images(kTwoImages);
    ProcessOptions options;
    for (const char* program : kPrograms) options.env.push_back(std::string("DRILL_") + program + "=segv");
    fs::create_directories(dir + "folder.csv");
    for (const std::string results : {"folder.csv", "no/such/folder.csv"}) {
        const ProcessResult run = batch(results, options);
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find("Arquivo de saida " + kBase + rel + results + " nao pode ser criado\n\n"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(run.err, "");
    }
    EXPECT_TRUE(fs::is_empty(dir + "folder.csv"));
    EXPECT_FALSE(fs::exists(dir + "no"));
}

// Room for one and a half lines: the second line cannot be written whole.
TEST_F(Drill, AResultsFileThatFillsUpKeepsOnlyWholeLines) {
    install();
    images(kTwoImages);
    const std::string first = line(0);
    ProcessOptions options;
    options.fileSizeLimit = long(first.size() + first.size() / 2);
    const ProcessResult run = batch("results.csv", options);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Arquivo de saida " + kBase + rel + "results.csv nao pode ser escrito\n\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(get(dir + "results.csv"), first);
}

// Killed at many points of a batch, the driver leaves a results file of whole
// lines, each line the one it wrote, every earlier line kept; and a later
// batch appends to it.
TEST_F(Drill, ADriverKilledMidBatchLeavesOnlyWholeLines) {
    install();
    images({{"a.pbm", 6, 5, 7}, {"b.pbm", 9, 9, 30}, {"c.pbm", 12, 7, 0}, {"d.pbm", 5, 5, 13}});
    std::vector<std::string> expected;  // the line of each image, without its line feed
    for (size_t index = 0; index < pictures.size(); ++index) {
        const std::string whole = line(index);
        expected.push_back(whole.substr(0, whole.size() - 1));
    }
    // The number of lines, each checked.
    auto checkWhole = [&](const std::string& text) -> size_t {
        if (!text.empty() && text.back() != '\n') {
            ADD_FAILURE() << "a partial last line: " << text.substr(text.rfind('\n') + 1);
            return 0;
        }
        const std::vector<std::string> all = lines(text);
        for (size_t k = 0; k < all.size(); ++k) {
            const std::vector<std::string> fields = split(all[k], ',');
            const size_t position = fields.size() == 10 ? std::stoul(fields[9]) : 0;
            if (position < 1 || position > expected.size()) {
                ADD_FAILURE() << "line " << k + 1 << ": " << all[k];
                return 0;
            }
            EXPECT_EQ(all[k], expected[position - 1]) << "line " << k + 1;
        }
        return all.size();
    };

    // Each program sleeps 2 ms, so a pass over the list takes about 50 ms and
    // the whole batch some 2.5 s; every kill lands inside it.
    ProcessOptions options;
    for (const char* program : kPrograms) options.env.push_back(std::string("DRILL_") + program + "=slow2");
    std::string before;
    size_t kills = 0;
    for (long ms : {3L, 17L, 41L, 66L, 97L, 150L, 233L, 377L, 610L, 987L}) {
        options.signalAfterMs = ms;
        const ProcessResult run = batch("results.csv", options);
        EXPECT_EQ(run.signal, SIGKILL) << "the batch ended before the kill at " << ms << " ms";
        kills += run.signal == SIGKILL;
        const std::string after = fs::exists(dir + "results.csv") ? get(dir + "results.csv") : "";
        EXPECT_EQ(after.substr(0, before.size()), before) << "an earlier line changed";
        checkWhole(after);
        before = after;
    }
    EXPECT_EQ(kills, 10u);
    const size_t killedLines = lines(before).size();
    EXPECT_GT(killedLines, 0u);  // some kills came after lines were written

    options.signalAfterMs = -1;
    const ProcessResult full = batch("results.csv", options);
    EXPECT_EQ(full.status, 0);
    const std::string last = get(dir + "results.csv");
    EXPECT_EQ(last.substr(0, before.size()), before);
    EXPECT_EQ(checkWhole(last), killedLines + kPasses * pictures.size());
}

}  // namespace
