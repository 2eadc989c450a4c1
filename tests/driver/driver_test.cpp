/*
 * Runs the real driver program as a child process and compares its prompts, messages, results
 * files and exit status with exact expected text. Each test gets fresh folders in which the
 * labelling programs are links to one fake, which logs how it was started and picks its behaviour
 * from the image's file name. A typical test writes its input files, feeds the menu answers
 * through standard input, then checks the output together with the log. The log grows over all
 * driver runs in a test, so call counts taken after a second run include the first. Some tests
 * also attach a terminal to check the status line.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/sanitizers.h"
#include "tests/driver/fake_calls.h"
#include "tests/driver/menu_text.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

// The folder names are joined to file names by plain concatenation, so these build-time values
// have to end in a slash. The expected messages are built from kBase, so it must also match the
// base folder the driver under test puts before typed names.
const std::string kBase = TEST_BASE_DIR;
const std::string kLongBase = LONG_BASE_DIR;
const std::string kWork = WORK_DIR;
const std::string kAskInput = "Digite o nome do arquivo de entrada: ";
const std::string kAskOutput = "Digite o nome do arquivo de saida: ";
const std::string kAskList = "Digite o nome do arquivo a ser lido: ";
const std::string kAskResults = "Digite o nome do arquivo cujas respostas serao escritas: ";
// The closing line break belongs to the complete pair of answers. When input ends at either prompt
// it is not printed, which is why the end-of-input cases spell out the prompts instead of using
// this constant.
const std::string kAskBoth = kAskInput + kAskOutput + "\n";
const std::string kAskBatch = kAskList + kAskResults;

// The figures are passed as text, so a test fixes the exact digits, six decimals, and can also
// expect "nan". The blank line at the end separates the block from whatever the driver prints
// next.
std::string report(const std::string& least, const std::string& mean, const std::string& most) {
    return "menor tempo: " + least + "ms\ntempo medio: " + mean + "ms\nmaior tempo: " + most + "ms\n\n";
}
std::string notFound(const std::string& path) { return "Arquivo de entrada " + path + " nao pode ser encontrado\n\n"; }
std::string notCreated(const std::string& path) { return "Arquivo de saida " + path + " nao pode ser criado\n\n"; }
std::string repeat(const std::string& text, int times) {
    std::string all;
    for (int k = 0; k < times; ++k) all += text;
    return all;
}

// A plain bitmap with the given size whose pixel data hold `ones` '1's.
std::string bitmap(int cols, int rows, int ones, const char* eol = "\n") {
    // The line end is a parameter so that a test can also feed an image with carriage returns. The
    // header gives columns before rows, whereas a results line gives rows first.
    std::string text = std::string("P1") + eol + std::to_string(cols) + " " + std::to_string(rows) + eol;
    for (int k = 0; k < cols * rows; ++k) {
        // A '1' is placed at every third pixel until the requested number is used up, so at most
        // one third of the pixels, rounded up, can be set. A 4 by 8 image has such places at 0, 3,
        // up to 30, which is 11, just enough for the 11 asked for by one test.
        text += k % 3 == 0 && ones > 0 ? (--ones, '1') : '0';
        if ((k + 1) % cols == 0) text += eol;
    }
    return text;
}

// Builds one expected results line: the six times in table order, then rows, columns, count of
// '1's and the image's one-based place in its list. For bitmap(6, 5, 7) as first image the tail is
// "5,6,7,1", with the two sizes swapped against the call.
std::string line(const std::vector<std::string>& times, int rows, int cols, int ones, int position) {
    std::string text;
    for (const auto& time : times) text += time + ",";
    return text + std::to_string(rows) + "," + std::to_string(cols) + "," + std::to_string(ones) + "," +
           std::to_string(position) + "\n";
}
// For an image whose name starts with "each" the fake gives a different time for each program, the
// entry here at the program's index in kPrograms. A time written in the wrong column therefore
// shows up, even though the batch starts the programs in shuffled order.
const std::vector<std::string> kEachTimes = {"1.000000", "2.000000", "3.000000", "4.000000", "5.000000", "6.000000"};

// Fixture that gives each test two folders of its own: one where the driver runs, holding the
// fakes and their log, and one below the base folder for the images, lists and results named in
// the answers.
class Driver : public testing::Test {
protected:
    void SetUp() override {
        std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
        // A slash in a test name would otherwise add a folder level to the paths built from it.
        std::replace(test.begin(), test.end(), '/', '_');
        work = kWork + test + "/";
        // Wiping the folder also removes the log of an earlier run. Without that, ranNothing and
        // the call counts would see old starts.
        fs::remove_all(work);
        fs::create_directories(work);
        // All program names lead to the same fake executable. The name it was started by, logged
        // as the first argument, tells the runs apart.
        for (const char* program : kPrograms) fs::create_symlink(FAKE_PATH, work + program);
        rel = test + "/";
        dir = kBase + rel;
        fs::remove_all(dir);
        fs::create_directories(dir);
    }

    // Runs the driver to its end in the work folder, where "./Tessal" and the others resolve to
    // the fakes. The input is the whole session, and when it runs out the driver ends at its next
    // prompt. The last parameter lets a test choose a driver built with another base folder.
    ProcessResult drive(const std::string& input, bool errOnTerminal = false,
                        const std::string& driver = DRIVER_PATH) const {
        ProcessOptions options;
        options.dir = work;
        options.input = input;
        options.errOnTerminal = errOnTerminal;
        options.env = env;
        return runProcess({driver}, options);
    }

    static void put(const std::string& path, const std::string& text) { write_file(path, text); }
    static std::string get(const std::string& path) { return read_file(path); }
    static std::vector<std::string> lines(const std::string& text) { return split_lines(text); }
    // Every labeller start, in order, as its argument list.
    std::vector<Call> calls() const { return read_calls(work + "calls.log"); }
    // The timed runs of a batch: the image name alone.
    std::vector<Call> timedCalls() const { return timed_calls(calls()); }
    // The cross-check's runs: the image and a label image in a private folder.
    std::vector<Call> checkCalls() const {
        // Options 3 and 6 also pass an input and an output, so three arguments alone do not mark a
        // cross-check. The folder prefix at the start of the output name does, and the size is
        // tested first so that call[2] exists.
        std::vector<Call> check;
        for (const Call& call : calls())
            if (call.size() == 3 && call[2].rfind(".labelbench-check-", 0) == 0) check.push_back(call);
        return check;
    }
    // Works by the absence of the log, so it speaks for the whole test so far, not just for the
    // latest driver run.
    bool ranNothing() const { return !fs::exists(work + "calls.log"); }
    static std::set<std::string> listing(const std::string& folder) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
        return names;
    }

    // Applies to each later call of drive in the same test, since nothing resets it, not even a
    // repeated SetUp.
    std::vector<std::string> env;  // NAME=value entries for the driver's environment
    std::string work;              // the driver's working directory, holding the fake programs
    std::string rel;               // this test's folder, relative to the base
    std::string dir;               // the same folder, absolute
};

TEST_F(Driver, EndOfInputAtEachPromptEndsWithStatusZero) {
    const struct {
        std::string input, out;
    } cases[] = {
        {"", kMenu},
        {"3", kMenu + kAskInput},
        {"3 in", kMenu + kAskInput + kAskOutput},
        {"6\n in \n", kMenu + kAskInput + kAskOutput},
        {"7", kMenu + kAskList},
        {"7 list", kMenu + kAskList + kAskResults},
        {"abc", kMenu + kMenu},  // a word that is no number is skipped
        {"x y 4294967295", kMenu + kMenu + kMenu + kMenu},
    };
    // Each word that is no usable option costs one more menu. The input "x y 4294967295" has three
    // of them, so with the first menu four are expected before the input ends.
    for (const auto& c : cases) {
        const ProcessResult result = drive(c.input);
        EXPECT_EQ(result.out, c.out) << c.input;
        EXPECT_EQ(result.status, 0) << c.input;
        EXPECT_EQ(result.err, "") << c.input;
    }
    EXPECT_TRUE(ranNothing());
}

TEST_F(Driver, OptionsNineToLargestSignedEndAndLargerShowTheMenuAgain) {
    // What follows the option is never read when the program ends.
    const struct {
        std::string input, out;
    } cases[] = {
        {"9 3 a b", kMenu},
        {"10 3 a b", kMenu},
        {"2147483647 3 a b", kMenu},
        {"2147483648", kMenu + kMenu},
        {"4294967295", kMenu + kMenu},
        {"-1", kMenu + kMenu},
        {"2147483648 4294967295 -1 9 3 a b", kMenu + kMenu + kMenu + kMenu},
    };
    // The split lies at 2147483647, the largest signed 32-bit value: up to it the program ends
    // after one menu, one above it the menu returns. In the last case three such values each bring
    // the menu back and the 9 then ends the run, giving four menus.
    for (const auto& c : cases) {
        const ProcessResult result = drive(c.input);
        EXPECT_EQ(result.out, c.out) << c.input;
        EXPECT_EQ(result.status, 0) << c.input;
    }
    EXPECT_TRUE(ranNothing());
}

TEST_F(Driver, OptionThreeReportsTessalAndEmptiesTheOutput) {
    put(dir + "ms2.5", "");
    put(dir + "out.pgm", "old contents");
    const ProcessResult result = drive("3 " + rel + "ms2.5 " + rel + "out.pgm\n");
    EXPECT_EQ(result.out, kMenu + kAskBoth + report("2.500000", "2.500000", "2.500000") + kMenu);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // The driver passes the names on as typed, relative to the base folder, while its own messages
    // show them with the base in front.
    EXPECT_EQ(calls(), std::vector<Call>(50, {"./Tessal", rel + "ms2.5", rel + "out.pgm"}));
    EXPECT_EQ(get(dir + "out.pgm"), "");  // the fake writes no labels
}

TEST_F(Driver, OptionSixRunsAllSixInTableOrder) {
    put(dir + "each", "");
    const ProcessResult result = drive("6 " + rel + "each " + rel + "out.pgm");
    std::string blocks;
    std::vector<Call> expected;
    // Each program makes its fifty runs before the next one starts, 300 calls in all. Because
    // program k reports k + 1 ms in every run, its smallest, mean and largest are the same, and a
    // block printed under the wrong name would differ.
    for (size_t k = 0; k < 6; ++k) {
        blocks += std::string(kPrograms[k]) + "\n" + report(kEachTimes[k], kEachTimes[k], kEachTimes[k]);
        for (int run = 0; run < 50; ++run)
            expected.push_back({std::string("./") + kPrograms[k], rel + "each", rel + "out.pgm"});
    }
    EXPECT_EQ(result.out, kMenu + kAskBoth + blocks + kMenu);
    EXPECT_EQ(calls(), expected);
}

TEST_F(Driver, ExecFiguresOverFiftyRuns) {
    // The largest case reports 2000000 ms, which is 2000 s and so within this limit.
    env = {"LABELBENCH_TIMEOUT=3000"};  // times up to 3000 s are possible
    const struct {
        std::string name, least, mean, most;
    } cases[] = {
        {"ms2.5", "2.500000", "2.500000", "2.500000"},
        {"ms1000000", "1000000.000000", "1000000.000000", "1000000.000000"},
        {"ms2000000", "1000000.000000", "2000000.000000", "2000000.000000"},  // capped smallest
        {"ms0", "0.000000", "0.000000", "0.000000"},                          // no capped largest
        {"ms-3", "nan", "nan", "nan"},                                        // a negative time is none
        {"onenan", "2.000000", "nan", "2.000000"},                            // one NaN run: bounds from the other 49
        {"garbage", "nan", "nan", "nan"},                                     // no run gave a time
        {"trailing", "nan", "nan", "nan"},                                    // a time with more text after it is none
    };
    // The "ms2000000" case shows the cap: all fifty runs report 2000000, yet the smallest stays at
    // 1000000 while mean and largest follow the runs. With "onenan" a single NaN spoils the mean
    // but leaves both bounds at 2.
    for (const auto& c : cases) {
        put(dir + c.name, "");
        const ProcessResult result = drive("3 " + rel + c.name + " " + rel + "out.pgm");
        EXPECT_EQ(result.out, kMenu + kAskBoth + report(c.least, c.mean, c.most) + kMenu) << c.name;
    }
}

TEST_F(Driver, ARunWithoutATimeGivesNaNAndOneLineNamingProgramInputAndReason) {
    // The first four names make the fake itself misbehave. The last two cases use "ms1", a name
    // that would give a valid time, so the NaN there can come only from the program that could not
    // be started. A null setUp means the fake stays as it is.
    const struct {
        std::string name, reason;
        void (*setUp)(const std::string& folder);
    } cases[] = {
        {"garbage", "printed \"xyz\\n\" instead of a time (exit status 0)", nullptr},
        {"silent", "printed nothing (exit status 0)", nullptr},
        {"exit", "printed nothing (exit status 3)", nullptr},
        {"signal", "printed nothing (killed by signal 15: Terminated)", nullptr},
        {"ms1", "cannot start ./Tessal: No such file or directory",
         [](const std::string& folder) { fs::remove(folder + "Tessal"); }},
        {"ms1", "cannot start ./Tessal: Permission denied",
         [](const std::string& folder) {
             // The link has to go first. Opening the path for writing while the link is there
             // would follow it and overwrite the fake that all tests share.
             fs::remove(folder + "Tessal");
             std::ofstream(folder + "Tessal") << "not a program";
             // Without an execute bit the start is refused with "Permission denied", a different
             // reason from the missing file in the case before.
             chmod((folder + "Tessal").c_str(), 0644);
         }},
    };
    for (const auto& c : cases) {
        // Called again for every case to bring back the Tessal link that an earlier case removed,
        // and to clear the files and the log. It must come before the case's own setUp, which
        // changes the fresh folder.
        SetUp();
        if (c.setUp) c.setUp(work);
        put(dir + c.name, "");
        const ProcessResult result = drive("3 " + rel + c.name + " " + rel + "out.pgm");
        EXPECT_EQ(result.out, kMenu + kAskBoth + report("nan", "nan", "nan") + kMenu) << c.reason;
        // Every failed run gives its own line, fifty in all, and one summary line follows because
        // not a single time was left to average.
        EXPECT_EQ(result.err, repeat("labelbench: Tessal: " + rel + c.name + ": " + c.reason + "\n", 50) +
                                  "labelbench: Tessal: " + rel + c.name + ": none of the 50 runs gave a time\n");
    }
}

TEST_F(Driver, MissingInputIsReportedAndTheOutputLeftUntouched) {
    // The old text shows the order of the checks: had the driver opened the output before looking
    // for the input, the file would now be empty.
    put(dir + "out.pgm", "keep");
    const ProcessResult result = drive("3 " + rel + "missing.pbm " + rel + "out.pgm");
    EXPECT_EQ(result.out, kMenu + kAskBoth + notFound(kBase + rel + "missing.pbm") + kMenu);
    EXPECT_EQ(get(dir + "out.pgm"), "keep");
    EXPECT_TRUE(ranNothing());
}

TEST_F(Driver, UncreatableOutputIsReported) {
    put(dir + "ms1", "");
    // Option 6 is used because it has six programs to run. The message is still expected once, and
    // nothing may have been started.
    const ProcessResult result = drive("6 " + rel + "ms1 " + rel + "nodir/out.pgm");
    EXPECT_EQ(result.out, kMenu + kAskBoth + notCreated(kBase + rel + "nodir/out.pgm") + kMenu);
    EXPECT_TRUE(ranNothing());
}

TEST_F(Driver, AnOutputThatIsTheInputIsRefusedAndTheInputKept) {
    put(dir + "ms1", "image");
    // The link has another name but leads to the same file, so comparing names would not be
    // enough. Emptying the output would then destroy the image before the first run.
    fs::create_symlink(dir + "ms1", dir + "alias");
    for (const std::string output : {"ms1", "alias"}) {
        const ProcessResult result = drive("3 " + rel + "ms1 " + rel + output);
        EXPECT_EQ(result.out, kMenu + kAskBoth + "Arquivo de saida " + kBase + rel + output +
                                  " e o proprio arquivo de entrada\n\n" + kMenu);
        EXPECT_EQ(get(dir + "ms1"), "image");
        EXPECT_TRUE(ranNothing());
    }
}

TEST_F(Driver, ShellCharactersReachTheChildAsOneArgument) {
    // The names hold no white space, since that would split the answer into two words. Read by a
    // shell, the input would run touch and create a file called "hit", and the output would start
    // further commands; the folder listings below would show the traces.
    const std::string input = "ms1;touch${IFS}hit;*$HOME>gt", output = "o;rm*$x>y&&z|w`u`";
    put(dir + input, "");
    const ProcessResult result = drive("3 " + rel + input + " " + rel + output);
    EXPECT_EQ(result.out, kMenu + kAskBoth + report("1.000000", "1.000000", "1.000000") + kMenu);
    EXPECT_EQ(calls(), std::vector<Call>(50, {"./Tessal", rel + input, rel + output}));
    // Nothing but the two named files and the fake's log appeared.
    EXPECT_EQ(listing(dir), (std::set<std::string>{input, output}));
    EXPECT_EQ(listing(work),
              (std::set<std::string>{"Varnel", "Dorvik", "sTessal", "Tessal", "Quelto", "Mirran", "calls.log"}));
}

TEST_F(Driver, OptionSevenWritesFiftyLinesPerImageOverAnyWhiteSpace) {
    put(dir + "each_a.pbm", bitmap(6, 5, 7));
    put(dir + "each_b.pbm", bitmap(9, 3, 0, "\r\n"));
    put(dir + "each_c.pbm", bitmap(4, 8, 11));
    // Blank lines, tabs, double spaces and carriage returns all stand between names here. None of
    // them may become part of a name or count as an image, so the places stay 1, 2 and 3.
    put(dir + "list.txt", rel + "each_a.pbm\r\n\r\n\t" + rel + "each_b.pbm  \t\r\n\n\t\t" + rel + "each_c.pbm\r\n");
    // Text already in the results file must survive, as a batch appends to it, unlike options 3
    // and 6, whose output is emptied.
    put(dir + "results.csv", "a line already there\n");
    const ProcessResult result = drive("7 " + rel + "list.txt " + rel + "results.csv");
    EXPECT_EQ(result.out, kMenu + kAskBatch + kMenu);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);

    const std::string perCall = line(kEachTimes, 5, 6, 7, 1) + line(kEachTimes, 3, 9, 0, 2) +
                                line(kEachTimes, 8, 4, 11, 3);
    EXPECT_EQ(get(dir + "results.csv"), "a line already there\n" + repeat(perCall, 50));

    // Per image six starts with the image name alone, each program once.
    const std::vector<Call> all = timedCalls();
    // Fifty passes over three images with six programs make 900 timed runs. This is a fatal check
    // because the loops below index into the lists on the strength of these sizes.
    ASSERT_EQ(all.size(), 50u * 3 * 6);
    // And in the first pass, after each image's timed runs, the six again in
    // table order, each writing a label image; the stand-ins all agree.
    const std::vector<Call> check = checkCalls();
    ASSERT_EQ(check.size(), 3u * 6);
    ASSERT_EQ(calls().size(), all.size() + check.size());
    for (size_t k = 0; k < check.size(); ++k) {
        EXPECT_EQ(check[k][0], std::string("./") + kPrograms[k % 6]);
        EXPECT_EQ(check[k][1], rel + "each_" + char('a' + k / 6) + ".pbm");
        // In the first pass every image takes twelve log entries, six timed and then six for the
        // cross-check. For k = 8, the third program on the second image, the index is 12 + 6 + 2 =
        // 20.
        EXPECT_EQ(calls()[(k / 6) * 12 + 6 + k % 6], check[k]);
    }
    // each_c is four pixels wide: all of it is frame, background as read.
    EXPECT_EQ(get(dir + "results.csv.check"), "1,7,1,agree," + rel + "each_a.pbm\n2,0,0,agree," + rel +
                                                  "each_b.pbm\n3,11,0,agree," + rel + "each_c.pbm\n");
    // The folders for the label images are temporary. Their paths are relative to the base, and
    // taking the parent drops the file name, so this checks that the folder itself is gone.
    for (const Call& call : check)
        EXPECT_FALSE(fs::exists(kBase + fs::path(call[2]).parent_path().string())) << call[2];
    const std::string images[] = {rel + "each_a.pbm", rel + "each_b.pbm", rel + "each_c.pbm"};
    // Collects the distinct start orders of the 150 groups of six. A set with more than one entry
    // proves that the order varies, without relying on any particular shuffle.
    std::set<std::vector<std::string>> orders;
    for (size_t image = 0; image < all.size() / 6; ++image) {
        std::vector<std::string> order;
        for (size_t k = 0; k < 6; ++k) {
            const Call& call = all[image * 6 + k];
            ASSERT_EQ(call.size(), 2u);
            EXPECT_EQ(call[1], images[image % 3]);
            order.push_back(call[0]);
        }
        orders.insert(order);
        // Sorting makes the comparison independent of the shuffle while still requiring each
        // program exactly once. Capitals sort before small letters, so "./sTessal" comes last.
        std::sort(order.begin(), order.end());
        EXPECT_EQ(order,
                  (std::vector<std::string>{"./Dorvik", "./Mirran", "./Quelto", "./Tessal", "./Varnel", "./sTessal"}));
    }
    EXPECT_GT(orders.size(), 1u);  // the order is shuffled anew per image
}

TEST_F(Driver, OptionSevenWithAMissingListCreatesNoResults) {
    const ProcessResult result = drive("7 " + rel + "nolist.txt " + rel + "results.csv");
    EXPECT_EQ(result.out, kMenu + kAskBatch + notFound(kBase + rel + "nolist.txt") + kMenu);
    EXPECT_FALSE(fs::exists(dir + "results.csv"));
    EXPECT_TRUE(ranNothing());
}

TEST_F(Driver, OptionSevenWithAnEmptyListCreatesAnEmptyResultsFile) {
    // The list exists but holds nothing except white space. That is a valid batch without images,
    // so the results file is created, in contrast to a missing list.
    put(dir + "list.txt", " \r\n\t\n");
    const ProcessResult result = drive("7 " + rel + "list.txt " + rel + "results.csv");
    EXPECT_EQ(result.out, kMenu + kAskBatch + kMenu);
    EXPECT_TRUE(fs::exists(dir + "results.csv"));
    EXPECT_EQ(get(dir + "results.csv"), "");
    EXPECT_TRUE(ranNothing());
}

TEST_F(Driver, OptionSevenStopsAtAMissingImage) {
    put(dir + "each_a.pbm", bitmap(6, 5, 7));
    put(dir + "each_b.pbm", bitmap(5, 5, 2));
    put(dir + "list.txt", rel + "each_a.pbm " + rel + "each_b.pbm " + rel + "gone.pbm " + rel + "each_a.pbm");
    const ProcessResult result = drive("7 " + rel + "list.txt " + rel + "results.csv");
    EXPECT_EQ(result.out, kMenu + kAskBatch + notFound(kBase + rel + "gone.pbm") + kMenu);
    // Only the two images before the missing one have lines, and one each: the batch ends within
    // its first pass and never reaches the valid name after the gap. That also gives twelve timed
    // runs and twelve cross-check runs.
    EXPECT_EQ(get(dir + "results.csv"), line(kEachTimes, 5, 6, 7, 1) + line(kEachTimes, 5, 5, 2, 2));
    EXPECT_EQ(timedCalls().size(), 12u);
    EXPECT_EQ(checkCalls().size(), 12u);
}

TEST_F(Driver, ARefusedImageStillGetsItsLineAndTheBatchGoesOn) {
    // The header promises 6 times 5 = 30 pixels but three follow. The name starts with "garbage",
    // so that the fake prints text instead of a time for this image.
    put(dir + "garbage_cut.pbm", "P1\n6 5\n010");  // truncated
    put(dir + "each_a.pbm", bitmap(6, 5, 7));
    put(dir + "list.txt", rel + "garbage_cut.pbm " + rel + "each_a.pbm");
    const ProcessResult result = drive("7 " + rel + "list.txt " + rel + "results.csv");
    EXPECT_EQ(result.out, kMenu + kAskBatch + kMenu);
    const std::string nan = "nan";
    // The sizes come from the readable header, but the count of '1's is 0 although one was present
    // before the cut. The second image keeps place 2, so a refused image still uses up its number.
    EXPECT_EQ(get(dir + "results.csv"),
              repeat(line({nan, nan, nan, nan, nan, nan}, 5, 6, 0, 1) + line(kEachTimes, 5, 6, 7, 2), 50));
    // Once in the whole batch: the reader's reason, then one line for each
    // program; the later passes and the cross-check say nothing more.
    const std::string refused = "labelbench: " + kBase + rel +
                                "garbage_cut.pbm: truncated pixel data: 30 pixels expected, 3 found\n";
    const std::vector<std::string> err = lines(result.err);
    ASSERT_EQ(err.size(), 7u);
    EXPECT_EQ(err[0] + "\n", refused);
    std::set<std::string> complaining;
    // Splits each line at the image's path. The part after it must be the same reason every time,
    // and the part before it, which names the program, must differ, so six distinct beginnings
    // mean one complaint from each program.
    for (size_t k = 1; k < 7; ++k) {
        EXPECT_EQ(err[k].substr(err[k].find(": " + rel)),
                  ": " + rel + "garbage_cut.pbm: printed \"xyz\\n\" instead of a time (exit status 0)");
        complaining.insert(err[k].substr(0, err[k].find(": " + rel)));
    }
    EXPECT_EQ(complaining.size(), 6u);
    EXPECT_EQ(timedCalls().size(), 50u * 2 * 6);  // every run still made
    const std::string failed =
        "disagree Varnel=failed Dorvik=failed sTessal=failed Tessal=failed Quelto=failed "
        "Mirran=failed";
    // The third field stays empty when the programs gave no labels to count, and the verdict lists
    // each program as failed. The next image is checked as usual.
    EXPECT_EQ(get(dir + "results.csv.check"),
              "1,0,," + failed + "," + rel + "garbage_cut.pbm\n2,7,1,agree," + rel + "each_a.pbm\n");
}

TEST_F(Driver, OptionEightWithOneOrBothFixedListsMissing) {
    const std::string images = kBase + "images/";
    // Option 8 uses fixed names directly below the base, outside this test's own folder, so SetUp
    // does not clear them. Tests that use option 8 must not run at the same time.
    for (const char* name : {"resultadosDoc.txt", "resultadosArt.txt"}) fs::remove(kBase + name);
    fs::remove_all(images);
    fs::create_directories(images);
    put(images + "each_art.pbm", bitmap(7, 6, 5));
    put(images + "artificial256_8192.txt", "images/each_art.pbm\n");

    ProcessResult result = drive("8");
    // The other list keeps the batch going, so the missing one is reported again in each of the
    // fifty passes. With both missing, as in the second run below, each is named once and the
    // batch ends.
    EXPECT_EQ(result.out, kMenu + repeat(notFound(images + "document.txt"), 50) + kMenu);
    EXPECT_EQ(get(kBase + "resultadosArt.txt"), repeat(line(kEachTimes, 6, 7, 5, 1), 50));
    EXPECT_FALSE(fs::exists(kBase + "resultadosDoc.txt"));

    fs::remove(images + "artificial256_8192.txt");
    result = drive("8");
    EXPECT_EQ(result.out,
              kMenu + notFound(images + "document.txt") + notFound(images + "artificial256_8192.txt") + kMenu);
    EXPECT_EQ(timedCalls().size(), 50u * 6);  // the second run started nothing
    EXPECT_EQ(checkCalls().size(), 6u);
}

// Option 8's two results names may be one file: both lists append to it,
// and the driver never waits on the lock it holds itself.
TEST_F(Driver, OptionEightWithBothResultsNamesOneFileAppendsBothListsWithoutWaiting) {
    const std::string images = kBase + "images/";
    fs::remove_all(images);
    fs::create_directories(images);
    put(images + "each_doc.pbm", bitmap(5, 5, 3));
    put(images + "each_art.pbm", bitmap(7, 6, 5));
    put(images + "document.txt", "images/each_doc.pbm\n");
    put(images + "artificial256_8192.txt", "images/each_art.pbm\n");
    std::string both;
    // Each pass writes the document list's line before the other's. Both carry place 1, because
    // the numbering starts anew for each list even when the lines land in the same file.
    for (int pass = 0; pass < 50; ++pass) both += line(kEachTimes, 5, 5, 3, 1) + line(kEachTimes, 6, 7, 5, 1);
    for (const bool symbolic : {false, true}) {
        for (const char* name : {"resultadosDoc.txt", "resultadosArt.txt"}) fs::remove(kBase + name);
        // The file must exist before the links are made, as a hard link can only be set to an
        // existing file.
        put(kBase + "resultadosDoc.txt", "");
        if (symbolic) {
            // Both kinds of link are tried because they differ: resolving the path reveals a
            // symbolic link, whereas two hard links are two real names that only the file's
            // identity connects.
            fs::create_symlink(kBase + "resultadosDoc.txt", kBase + "resultadosArt.txt");
        } else {
            fs::create_hard_link(kBase + "resultadosDoc.txt", kBase + "resultadosArt.txt");
        }
        ProcessOptions options;
        options.dir = work;
        options.input = "8";
        // A driver waiting on its own lock never ends: a deadline ends it.
        // Its 600 runs take a few seconds, and over half a minute under the
        // sanitizers.
        const int deadlineSeconds = kSanitized ? 120 : 20;
        options.signalAfterMs = deadlineSeconds * 1000;
        const ProcessResult result = runProcess({DRIVER_PATH}, options);
        ASSERT_FALSE(result.signalled) << "the driver was still running after " << deadlineSeconds
                                       << " s: " << result.err;
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, kMenu + kMenu) << (symbolic ? "symbolic link" : "hard link");
        EXPECT_EQ(result.err.find("another batch"), std::string::npos) << result.err;
        EXPECT_EQ(get(kBase + "resultadosDoc.txt"), both) << (symbolic ? "symbolic link" : "hard link");
        // No terminal: one line per pass, as the scriptable batch gives.
        const std::vector<std::string> said = lines(result.err);
        ASSERT_EQ(said.size(), 50u) << result.err;
        // The search is limited to position 0, so this tests how the line begins. Passes are
        // counted from 1 in the output, and whatever follows "done" is left open.
        for (size_t pass = 0; pass < said.size(); ++pass)
            EXPECT_EQ(said[pass].rfind("labelbench: pass " + std::to_string(pass + 1) + "/50 done", 0), 0u)
                << said[pass];
    }
    // These files lie in the shared base folder, so they are removed here instead of being left
    // for other tests.
    for (const char* name : {"resultadosDoc.txt", "resultadosArt.txt", "resultadosDoc.txt.check",
                             "resultadosDoc.txt.context", "resultadosArt.txt.check", "resultadosArt.txt.context"})
        fs::remove(kBase + name);
}

TEST_F(Driver, NamesOverNinetyNineCharactersAreRefusedWhole) {
    // The limit counts the whole typed name, folder included. Here rel has 45 characters, so 55
    // times 'n' make 100, one too many, and 54 make 99, which is still accepted.
    const std::string longName = rel + std::string(100 - rel.size(), 'n');
    const std::string fits = rel + std::string(99 - rel.size(), 'n');
    const std::string tooLong = "Nome de arquivo " + longName + " muito longo: mais de 99 caracteres\n\n";
    const struct {
        std::string input, out;
    } cases[] = {
        {"3 " + longName + " " + rel + "out", kMenu + kAskBoth + tooLong + kMenu},
        {"3 " + rel + "x " + longName, kMenu + kAskBoth + tooLong + kMenu},
        {"3 " + fits + " " + rel + "out", kMenu + kAskBoth + notFound(kBase + fits) + kMenu},
        {"7 " + longName + " " + rel + "out", kMenu + kAskBatch + tooLong + kMenu},
        {"7 " + rel + "list " + longName, kMenu + kAskBatch + tooLong + kMenu},
    };
    // The name with 99 characters is expected to be "not found", which shows that it passed the
    // length check. In the cases with a long second name the first file does not exist either, yet
    // the length is reported, so lengths are checked before the files are looked up.
    for (const auto& c : cases) {
        const ProcessResult result = drive(c.input);
        EXPECT_EQ(result.out, c.out) << c.input;
    }
    // No refused call may have created its output or results file.
    EXPECT_EQ(listing(dir), std::set<std::string>{});

    // In a list: the images before it keep their lines, the call fails.
    put(dir + "each_a.pbm", bitmap(6, 5, 7));
    put(dir + "list", rel + "each_a.pbm " + longName + " " + rel + "each_a.pbm");
    const ProcessResult result = drive("7 " + rel + "list " + rel + "results.csv");
    EXPECT_EQ(result.out, kMenu + kAskBatch + tooLong + kMenu);
    EXPECT_EQ(get(dir + "results.csv"), line(kEachTimes, 5, 6, 7, 1));
}

TEST_F(Driver, PathsOverOneHundredNinetyNineCharactersAreRefused) {
    const size_t room = 199 - kLongBase.size();  // name length that makes a 199-character path
    // Above 98 the too-long path would need a name of 100 characters and run into the limit for
    // names instead. Below 12 the short names such as "results.csv", with 11 characters, might not
    // fit. A base longer than 199 wraps around to a huge number and is skipped too.
    if (room < 12 || room > 98) GTEST_SKIP() << "the long base folder has " << kLongBase.size() << " characters";
    fs::remove_all(kLongBase);
    fs::create_directories(kLongBase);
    const std::string fits(room, 'f'), over(room + 1, 'o');
    const std::string tooLong = "Caminho " + kLongBase + over + " muito longo: mais de 199 caracteres\n\n";
    put(kLongBase + "ms1", "");
    put(kLongBase + "each_a.pbm", bitmap(6, 5, 7));
    put(kLongBase + "list", "each_a.pbm " + over + " each_a.pbm");
    put(kLongBase + "results.csv", "");
    const struct {
        std::string input, out;
    } cases[] = {
        {"3 " + fits + " out", kMenu + kAskBoth + notFound(kLongBase + fits) + kMenu},
        {"3 " + over + " out", kMenu + kAskBoth + tooLong + kMenu},
        {"3 ms1 " + over, kMenu + kAskBoth + tooLong + kMenu},
        {"7 " + over + " results.csv", kMenu + kAskBatch + tooLong + kMenu},
        {"7 list " + over, kMenu + kAskBatch + tooLong + kMenu},
        {"7 list results.csv", kMenu + kAskBatch + tooLong + kMenu},  // an image path in the list
    };
    for (const auto& c : cases) {
        const ProcessResult result = drive(c.input, false, LONG_DRIVER_PATH);
        EXPECT_EQ(result.out, c.out) << c.input;
    }
    // The single line comes from the last case, whose list has a valid image before the overlong
    // one. The earlier refusals left the file as it was.
    EXPECT_EQ(get(kLongBase + "results.csv"), line(kEachTimes, 5, 6, 7, 1));
    EXPECT_EQ(listing(kLongBase), (std::set<std::string>{"ms1", "each_a.pbm", "list", "results.csv",
                                                         "results.csv.check", "results.csv.context"}));
}

TEST_F(Driver, AResultsFileThatCannotBeWrittenIsReported) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    put(dir + "each_a.pbm", bitmap(6, 5, 7));
    put(dir + "list", rel + "each_a.pbm " + rel + "each_a.pbm");
    // This device can be opened but refuses every write as if the disk were full, so the error
    // appears when the line is written, not when the file is created.
    fs::create_symlink("/dev/full", dir + "full.csv");
    const ProcessResult result = drive("7 " + rel + "list " + rel + "full.csv");
    EXPECT_EQ(result.out,
              kMenu + kAskBatch + "Arquivo de saida " + kBase + rel + "full.csv nao pode ser escrito\n\n" + kMenu);
    // Counts all starts, not just the timed ones: six means that the batch stopped at the failed
    // write, before the cross-check of the first image.
    EXPECT_EQ(calls().size(), 6u);  // the first image, then the call gave up
}

TEST_F(Driver, AListThatCannotBeReadIsReported) {
    // A folder exists and so is not "missing", but its contents cannot be read as a text file,
    // which calls for a different message.
    fs::create_directories(dir + "folder");
    const ProcessResult result = drive("7 " + rel + "folder " + rel + "results.csv");
    EXPECT_EQ(result.out,
              kMenu + kAskBatch + "Arquivo de entrada " + kBase + rel + "folder nao pode ser lido\n\n" + kMenu);
    EXPECT_TRUE(ranNothing());
}

TEST_F(Driver, ProgressGoesToATerminalOnlyAndLeavesStandardOutputAlone) {
    put(dir + "each_a.pbm", bitmap(6, 5, 7));
    put(dir + "list", rel + "each_a.pbm");
    const std::string input = "7 " + rel + "list " + rel + "results.csv";

    const ProcessResult piped = drive(input);
    EXPECT_EQ(piped.out, kMenu + kAskBatch + kMenu);
    EXPECT_EQ(piped.err, "");

    // On a terminal, or piped to a reader that shows it as one: the pass,
    // the image (of how many, once the first pass has counted them), the
    // program, and from the second pass on the time left.
    const ProcessResult onTerminal = drive(input, true);
    // Set after the terminal run, so that only the next run depends on the variable. Its standard
    // error is a pipe, and the status line appears because it was asked for.
    env = {"LABELBENCH_PROGRESS=1"};
    const ProcessResult asked = drive(input);
    for (const ProcessResult* shown : {&onTerminal, &asked}) {
        EXPECT_EQ(shown->out, piped.out);
        for (const char* program : kPrograms) {
            // Each update returns to the line's start and erases it before writing. In the first
            // pass the total is unknown and no time can be estimated, so the text is "image 1" and
            // ends right after the program; later it is "image 1/1" with an estimate.
            const std::string first = "\r\033[Kpass 1/50  " + rel + "list  image 1  " + program + "\r";
            EXPECT_NE(shown->err.find(first), std::string::npos) << first;
            const std::string last = "\r\033[Kpass 50/50  " + rel + "list  image 1/1  " + program + ", about ";
            EXPECT_NE(shown->err.find(last), std::string::npos) << last;
        }
        EXPECT_NE(shown->err.find("\r\033[Kpass 1/50  " + rel + "list  image 1  cross-check\r"), std::string::npos);
        // Excluding the carriage return keeps the match inside a single update, so pieces of two
        // different updates cannot satisfy it together.
        EXPECT_TRUE(std::regex_search(shown->err,
                                      std::regex("pass 2/50  [^\r]*  image 1/1  Varnel, about [0-9hms]+ left")))
            << shown->err.substr(0, 2000);
        // The erasing sequence has four characters. The size is checked first because subtracting
        // 4 from a smaller unsigned size would wrap around.
        ASSERT_GE(shown->err.size(), 4u);
        EXPECT_EQ(shown->err.substr(shown->err.size() - 4), "\r\033[K");  // cleared at the end
        // The status is one line that is rewritten in place, so a line break would mean that it
        // had scrolled or that a message had slipped in.
        EXPECT_EQ(shown->err.find('\n'), std::string::npos);
    }
}

}  // namespace

namespace {

// The driver with its standard output and error on one pseudo-terminal and
// its answers from a pipe, so that the terminal echoes none of them: what
// the terminal got, in order. Ended after 20 s at most.
std::string onOneTerminal(const std::string& work, const std::string& input) {
    // Opened without becoming the controlling terminal of the test process. The other end can be
    // opened only after grantpt and unlockpt. On failure a short text is returned, in which the
    // caller's search for the prompt fails.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "no terminal";
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    int answers[2];
    // Close-on-exec matters for the write end: if the driver inherited it, its own input could
    // never reach the end and it would wait at the next menu.
    if (slave < 0 || pipe2(answers, O_CLOEXEC) != 0) return "no terminal";
    termios raw;
    tcgetattr(slave, &raw);
    // Raw mode stops the terminal from turning each line break into a carriage return and line
    // break, so the test sees the bytes just as the driver wrote them.
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    const pid_t pid = fork();
    if (pid == 0) {
        // The copies made by dup2 do not carry the close-on-exec flag, so exactly these three
        // streams survive the start of the driver.
        dup2(answers[0], 0);
        dup2(slave, 1);
        dup2(slave, 2);
        if (chdir(work.c_str()) != 0) _exit(126);
        execl(DRIVER_PATH, DRIVER_PATH, static_cast<char*>(nullptr));
        // Leaves without the normal exit steps, which would flush output buffers copied from the
        // test process a second time.
        _exit(127);
    }
    // The test must give up its own copy of the terminal. Otherwise the read below would not
    // report the end once the driver and its programs had closed theirs.
    close(slave);
    close(answers[0]);
    if (write(answers[1], input.data(), input.size()) != ssize_t(input.size())) return "no input";
    // Closing the pipe ends the driver's input, so it stops at the menu that follows the batch.
    close(answers[1]);
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        pollfd ready{master, POLLIN, 0};
        // The wait is limited to 100 ms so that the deadline below is also checked while the
        // terminal is silent.
        if (poll(&ready, 1, 100) > 0) {
            char bytes[4096];
            const ssize_t n = read(master, bytes, sizeof bytes);
            if (n <= 0) break;  // no process holds the terminal any more
            got.append(bytes, size_t(n));
        }
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            got += "\n[still running after 20 s]";
            break;
        }
    }
    close(master);
    int status = 0;
    // Collects the ended or killed child so that it does not remain as a zombie.
    waitpid(pid, &status, 0);
    return got;
}

}  // namespace

// The status line never erases a line the driver did not write: not the
// prompts' line when the answers were not echoed, not a program's words on
// standard error, which it removes itself from before they come, and not a
// line a program left open.
TEST_F(Driver, TheStatusLineNeverErasesALineTheDriverDidNotWrite) {
    // The file names choose the fake's behaviour: "noisy" writes a whole line on standard error,
    // and "partial" writes words without a line end.
    put(dir + "noisy.pbm", bitmap(6, 5, 7));
    put(dir + "partial.pbm", bitmap(6, 5, 7));
    put(dir + "list", rel + "noisy.pbm\n" + rel + "partial.pbm\n");
    const std::string terminal = onOneTerminal(work, "7 " + rel + "list " + rel + "results.csv\n");
    const std::string prompt = "escritas: ";
    const size_t asked = terminal.find(prompt);
    ASSERT_NE(asked, std::string::npos) << terminal.substr(0, 2000);
    // The driver's next output after the prompt has to be a line break. As the answers were not
    // echoed, the cursor still stands behind the prompt, and a status update starting there would
    // erase it.
    EXPECT_EQ(terminal.substr(asked + prompt.size(), 1), "\n") << "the prompt's line is erased";

    ProcessOptions options;
    options.dir = work;
    options.input = "7 " + rel + "list " + rel + "results2.csv\n";
    // Now only standard error is a terminal, so the captured text holds just the status line,
    // messages and the programs' words, without menus or prompts in between.
    options.errOnTerminal = true;
    const ProcessResult result = runProcess({DRIVER_PATH}, options);
    const std::string noisy = "noisy: a word on standard error\n";
    size_t seen = 0;
    // Steps through each occurrence by searching on from the end of the last one, and counts them
    // as it goes.
    for (size_t at = 0; (at = result.err.find(noisy, at)) != std::string::npos; at += noisy.size(), ++seen) {
        // After the removed status line, or after a line of a program's own.
        ASSERT_GE(at, 4u);
        EXPECT_TRUE(result.err.substr(at - 4, 4) == "\r\x1b[K" || result.err[at - 1] == '\n')
            << "glued to the status line: " << result.err.substr(at > 80 ? at - 80 : 0, 120);
    }
    // That is 300 timed runs plus 6 of the cross-check, 306 in all. The count also keeps the loop
    // from passing without having found anything.
    EXPECT_EQ(seen, 50u * 6 + 6);  // every run, the cross-check's too
    const std::string partial = "partial: no line end";
    seen = 0;
    for (size_t at = 0; (at = result.err.find(partial, at)) != std::string::npos; at += partial.size(), ++seen) {
        EXPECT_TRUE(result.err.substr(at - 4, 4) == "\r\x1b[K" || result.err[at - 1] == '\n');
        // The program left its line open, so the driver has to finish it with a line break before
        // drawing the status again. The erasing sequence in this place would wipe out the
        // program's words.
        EXPECT_EQ(result.err.substr(at + partial.size(), 1), "\n") << "left open, then erased";
    }
    EXPECT_EQ(seen, 50u * 6 + 6);
}
