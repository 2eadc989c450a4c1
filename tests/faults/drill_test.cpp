#include <gtest/gtest.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/sanitizers.h"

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

// The report of exec's fifty runs.
std::string report(const std::string& least, const std::string& mean, const std::string& most) {
    return "menor tempo: " + least + "ms\ntempo medio: " + mean + "ms\nmaior tempo: " + most + "ms\n\n";
}

// The menu, and the prompts of options 0 to 6.
std::string menu() {
    std::string text = "\n";
    for (int k = 0; k < 6; ++k) text += std::to_string(k) + " - " + kPrograms[k] + "\n";
    return text +
           "6 - Executar todos os algoritmos\n7 - Ler arquivo da base e Executar todos os algoritmos\n"
           "8 - Ler todos os arquivos da base e Executar todos os algoritmos\n9 ou mais - Sair\n"
           "Digite a opcao: ";
}
const std::string kAskBoth = "Digite o nome do arquivo de entrada: Digite o nome do arquivo de saida: \n";

// Those of `ids` that still run as one of the stand-ins (a zombie has ended;
// an id given to another program is not one of them). SIGKILL takes effect
// at once but is delivered asynchronously: a few seconds are allowed.
std::vector<pid_t> survivors(const std::vector<pid_t>& ids) {
    auto runs = [](pid_t id) {
        const std::string stat = get("/proc/" + std::to_string(id) + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') return false;
        return get("/proc/" + std::to_string(id) + "/cmdline").rfind("./", 0) == 0;
    };
    std::vector<pid_t> left = ids;
    for (int tries = 0; tries < 500; ++tries) {
        left.erase(std::remove_if(left.begin(), left.end(), [&](pid_t id) { return !runs(id); }), left.end());
        if (left.empty()) break;
        const timespec pause{0, 10000000};
        nanosleep(&pause, nullptr);
    }
    return left;
}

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

    // Option `option` (0 to 5) on the first image, with the label image
    // written beside it.
    ProcessResult single(int option, ProcessOptions options = {}) const {
        options.dir = work;
        options.input = std::to_string(option) + " " + rel + pictures.at(0).name + " " + rel + "out.pgm\n";
        return runProcess({DRIVER_PATH}, options);
    }

    // The process ids the stand-ins of `program` recorded.
    std::vector<pid_t> recorded(const std::string& program) const {
        std::vector<pid_t> ids;
        for (const std::string& id : lines(get(work + program + ".pids"))) ids.push_back(pid_t(std::stol(id)));
        return ids;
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
    // the image and the reason; then, since the program never gave a time,
    // a last line that says so.
    void checkComplaints(const std::string& err, const std::string& program, const std::string& reason) const {
        std::string expected;
        for (int pass = 0; pass < kPasses; ++pass)
            for (const Picture& picture : pictures)
                expected += "labelbench: " + program + ": " + rel + picture.name + ": " + reason + "\n";
        expected += "labelbench: " + program + ": gave no time in the whole batch\n";
        EXPECT_EQ(err, expected);
    }

    std::string work, rel, dir;
    std::vector<Picture> pictures;
};

const std::vector<Picture> kTwoImages = {{"a.pbm", 6, 5, 7}, {"b.pbm", 9, 9, 30}};

// A peer that gives no time, one way or another: its column is nan on every
// line, every other program's time is kept, each of its runs is said with
// its reason, and the batch ends with the status of a program that never
// gave a time.
struct FailingPeer {
    const char* name;     // of the case, in the test's name
    const char* program;  // the peer that fails
    const char* missing;  // not installed, when it is the peer itself
    const char* drill;    // what the stand-in labeller is told to do, or ""
    const char* reason;
};

const FailingPeer kFailingPeers[] = {
    {"Missing", "Dorvik", "Dorvik", "", "cannot start ./Dorvik: No such file or directory"},
    {"KilledByASignal", "Quelto", "", "segv", "printed nothing (killed by signal 11: Segmentation fault)"},
    {"PrintingNothing", "Mirran", "", "silent", "printed nothing (exit status 0)"},
    {"DyingAfterPrintingItsTime", "Quelto", "", "after-segv",
     "printed \"5.000000\", then failed (killed by signal 11: Segmentation fault)"},
};

// The case by its name, in the test's listing.
void PrintTo(const FailingPeer& peer, std::ostream* out) { *out << peer.name; }

class DrillFailingPeer : public Drill, public testing::WithParamInterface<FailingPeer> {
protected:
    // The program's column in a results line.
    static int column(const std::string& program) {
        return static_cast<int>(std::find(std::begin(kPrograms), std::end(kPrograms), program) - std::begin(kPrograms));
    }
};

TEST_P(DrillFailingPeer, GetsNaNAndTheBatchGoesOn) {
    const FailingPeer& peer = GetParam();
    install(peer.missing);
    images(kTwoImages);
    ProcessOptions options;
    if (*peer.drill) options.env = {std::string("DRILL_") + peer.program + "=" + peer.drill};
    const ProcessResult run = batch("results.csv", options);
    EXPECT_EQ(run.status, 1);  // a program never gave a time
    EXPECT_EQ(get(dir + "results.csv"), allLines(column(peer.program)));
    checkComplaints(run.err, peer.program, peer.reason);
}

INSTANTIATE_TEST_SUITE_P(APeer, DrillFailingPeer, testing::ValuesIn(kFailingPeers),
                         [](const testing::TestParamInfo<FailingPeer>& peer) { return std::string(peer.param.name); });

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
    // the whole batch some 2.5 s; every kill lands inside it. Under the
    // sanitizers the driver's record before the first pass (the programs'
    // digests, the floor) takes about a second, so the programs sleep twice
    // as long and the kills come three times later, some after lines.
    const long stretch = kSanitized ? 3 : 1;
    ProcessOptions options;
    for (const char* program : kPrograms)
        options.env.push_back(std::string("DRILL_") + program + (kSanitized ? "=slow4" : "=slow2"));
    std::string before;
    size_t kills = 0;
    for (long ms : {3L, 17L, 41L, 66L, 97L, 150L, 233L, 377L, 610L, 987L}) {
        options.signalAfterMs = ms * stretch;
        const ProcessResult run = batch("results.csv", options);
        EXPECT_EQ(run.signal, SIGKILL) << "the batch ended before the kill at " << ms << " ms";
        kills += run.signal == SIGKILL;
        const std::string after = fs::exists(dir + "results.csv") ? get(dir + "results.csv") : "";
        EXPECT_EQ(after.substr(0, before.size()), before) << "an earlier line changed";
        checkWhole(after);
        before = after;
    }
    EXPECT_EQ(kills, 10u);
    // What the driver records before its first pass (the programs' digests,
    // the floor) takes longer on a loaded machine: while no kill has come
    // after a line, later ones follow, until one does or the batch ends first.
    for (long ms = 1597; lines(before).empty() && ms < 60000; ms = ms * 8 / 5) {
        options.signalAfterMs = ms * stretch;
        const ProcessResult run = batch("results.csv", options);
        const std::string after = fs::exists(dir + "results.csv") ? get(dir + "results.csv") : "";
        EXPECT_EQ(after.substr(0, before.size()), before) << "an earlier line changed";
        checkWhole(after);
        before = after;
        if (run.signal != SIGKILL) break;
    }
    const size_t killedLines = lines(before).size();
    EXPECT_GT(killedLines, 0u);  // some kills came after lines were written

    options.signalAfterMs = -1;
    const ProcessResult full = batch("results.csv", options);
    EXPECT_EQ(full.status, 0);
    const std::string last = get(dir + "results.csv");
    EXPECT_EQ(last.substr(0, before.size()), before);
    EXPECT_EQ(checkWhole(last), killedLines + kPasses * pictures.size());
}

// Everything the driver prints for options 0 to 5 on one image: the menu,
// the prompts, the report and the menu again.
std::string singleOut(const std::string& report) { return menu() + kAskBoth + report + menu(); }

// Fifty lines on standard error giving the reason, then the line saying that
// no run gave a time.
std::string allFailed(const std::string& program, const std::string& input, const std::string& reason) {
    std::string text;
    for (int run = 0; run < 50; ++run) text += "labelbench: " + program + ": " + input + ": " + reason + "\n";
    return text + "labelbench: " + program + ": " + input + ": none of the 50 runs gave a time\n";
}

TEST_F(Drill, ImpossibleTimesAndFailuresAfterPrintingCountAsNoTime) {
    install();
    images(kTwoImages);
    const struct {
        std::string mode, reason;
    } cases[] = {
        {"print-5", "printed \"-5\", a negative time"},
        {"print-0.000000", "printed \"-0.000000\", a negative time"},
        {"printinf", "printed \"inf\", not a finite time"},
        {"printnan", "printed \"nan\", not a finite time"},
        {"print1e308", "printed \"1e308\", more than the run time limit of 30 s"},
        {"print30000.5", "printed \"30000.5\", more than the run time limit of 30 s"},
        {"print0x1p3", "printed \"0x1p3\", a hexadecimal number, not a time"},
        {"print", "printed nothing (exit status 0)"},
        {"printtwelve", "printed \"twelve\" instead of a time (exit status 0)"},
        {"after-exit3", "printed \"4.000000\", then failed (exit status 3)"},
        {"after-segv", "printed \"4.000000\", then failed (killed by signal 11: Segmentation fault)"},
    };
    for (const auto& c : cases) {
        ProcessOptions options;
        options.env = {"LABELBENCH_TIMEOUT=30", "DRILL_Tessal=" + c.mode};
        const ProcessResult run = single(3, options);
        EXPECT_EQ(run.status, 0) << c.mode;
        EXPECT_EQ(run.out, singleOut(report("nan", "nan", "nan"))) << c.mode;
        EXPECT_EQ(run.err, allFailed("Tessal", rel + "a.pbm", c.reason)) << c.mode;
    }
    // The limit itself is a possible time.
    ProcessOptions options;
    options.env = {"LABELBENCH_TIMEOUT=30", "DRILL_Tessal=print30000.000000"};
    const ProcessResult run = single(3, options);
    EXPECT_EQ(run.out, singleOut(report("30000.000000", "30000.000000", "30000.000000")));
    EXPECT_EQ(run.err, "");
}

TEST_F(Drill, ADriverStartedWithChildSignalsIgnoredStillSeesHowEachChildEnded) {
    // Ignored SIGCHLD passes through exec; with it the kernel reaps the
    // children and their status is lost.
    install();
    images(kTwoImages);
    ProcessOptions options;
    options.dir = work;
    options.env = {"DRILL_Tessal=after-segv"};
    options.input = "3 " + rel + "a.pbm " + rel + "out.pgm\n";
    const ProcessResult run = runProcess({"/bin/bash", "-c", "trap '' CHLD; exec \"$0\"", DRIVER_PATH}, options);
    EXPECT_EQ(run.out, singleOut(report("nan", "nan", "nan")));
    EXPECT_EQ(run.err, allFailed("Tessal", rel + "a.pbm",
                                 "printed \"4.000000\", then failed (killed by signal 11: Segmentation fault)"));
}

TEST_F(Drill, TheDefaultTimeLimitGrowsWithTheImage) {
    // 61 s is past the limit of a tiny image (60 s) and within that of a
    // 1000 x 2000 one (62 s): by its file's size for option 3, by its
    // pixels in a batch.
    install();
    images({{"small.pbm", 6, 5, 7}, {"large.pbm", 1000, 2000, 10}});
    ProcessOptions options;
    options.env = {"DRILL_Tessal=print61000.0"};
    ProcessResult run = single(3, options);
    EXPECT_EQ(run.out, singleOut(report("nan", "nan", "nan")));
    EXPECT_EQ(run.err,
              allFailed("Tessal", rel + "small.pbm", "printed \"61000.0\", more than the run time limit of 60 s"));

    options.dir = work;
    options.input = "3 " + rel + "large.pbm " + rel + "out.pgm\n";
    run = runProcess({DRIVER_PATH}, options);
    EXPECT_EQ(run.out, singleOut(report("61000.000000", "61000.000000", "61000.000000")));
    EXPECT_EQ(run.err, "");

    run = batch("results.csv", options);
    const std::vector<std::string> all = lines(get(dir + "results.csv"));
    ASSERT_EQ(all.size(), 2u * kPasses);
    for (size_t k = 0; k < all.size(); ++k)
        EXPECT_EQ(split(all[k], ',').at(3), k % 2 == 0 ? "nan" : "61000.000000") << all[k];
}

TEST_F(Drill, TheTimeIsTheOneTheChildPrintedNotTheDriversClock) {
    // Varnel's first run sleeps 300 ms and prints 1 ms like every other run.
    install();
    images(kTwoImages);
    ProcessOptions options;
    options.env = {"DRILL_Varnel=slowonce300"};
    const ProcessResult run = single(0, options);
    EXPECT_TRUE(fs::exists(work + "Varnel.slept"));
    EXPECT_EQ(run.out, singleOut(report("1.000000", "1.000000", "1.000000")));
    EXPECT_EQ(run.err, "");
}

TEST_F(Drill, TheTimeLimitRunsOnAClockThatTheWallClocksStepsDoNotMove) {
    // Tessal's first run prints its time and then takes 300 ms to end; as it
    // prints, the driver's wall clock steps a day ahead. A limit measured on
    // the wall clock would have passed at once, and the run killed.
    if (kSanitized) GTEST_SKIP() << "a preloaded library comes before the sanitizers' runtime";
    install();
    images(kTwoImages);
    ProcessOptions options;
    options.env = {"LABELBENCH_TIMEOUT=20", "DRILL_Tessal=stepping300", "LD_PRELOAD=" STEPPING_CLOCK_PATH,
                   "STEP_CLOCK_MARK=" + work + "clock.step"};
    options.signalAfterMs = 10000;
    const ProcessResult run = single(3, options);
    ASSERT_FALSE(run.signalled) << "the driver had not ended after 10 s";
    EXPECT_TRUE(fs::exists(work + "clock.step"));
    EXPECT_EQ(run.out, singleOut(report("4.000000", "4.000000", "4.000000")));
    EXPECT_EQ(run.err, "");
}

TEST_F(Drill, AHangingOrFloodingLabellerIsKilledWithItsGroupAtTheTimeLimit) {
    install();
    images(kTwoImages);
    for (const std::string mode : {"hang", "flood"}) {
        ProcessOptions options;
        options.env = {"LABELBENCH_TIMEOUT=0.05", "DRILL_Tessal=" + mode};
        // A driver that waits for the child fails instead of blocking; its 50
        // runs take about 2.5 s.
        options.signalAfterMs = 20000;
        const ProcessResult run = single(3, options);
        EXPECT_FALSE(run.signalled) << mode << ": the driver had not ended after 20 s";
        EXPECT_EQ(run.status, 0) << mode;
        EXPECT_EQ(run.out, singleOut(report("nan", "nan", "nan"))) << mode;
        EXPECT_EQ(run.err, allFailed("Tessal", rel + "a.pbm",
                                     "still running at the run time limit of 0.05 s; killed with its process group"))
            << mode;
    }
    // The hanging stand-ins and their helpers, all gone.
    const std::vector<pid_t> ids = recorded("Tessal");
    EXPECT_FALSE(ids.empty());
    EXPECT_EQ(survivors(ids), std::vector<pid_t>{});
}

TEST_F(Drill, AProcessLeftHoldingTheChildsOutputNeitherHoldsTheDriverNorOutlivesTheRun) {
    install();
    images(kTwoImages);
    ProcessOptions options;
    // A driver that read to the pipe's end would wait for each helper's 20 s.
    options.env = {"LABELBENCH_TIMEOUT=15", "DRILL_Tessal=linger"};
    options.signalAfterMs = 10000;
    const ProcessResult run = single(3, options);
    EXPECT_FALSE(run.signalled);
    EXPECT_EQ(run.out, singleOut(report("4.000000", "4.000000", "4.000000")));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(survivors(recorded("Tessal")), std::vector<pid_t>{});
}

TEST_F(Drill, ASignalThatEndsTheDriverEndsTheRunningChildsGroupFirst) {
    install();
    images(kTwoImages);
    for (int sig : {SIGTERM, SIGINT, SIGQUIT, SIGHUP}) {
        fs::remove(work + "Tessal.pids");
        ProcessOptions options;
        // The stand-in sends the signal once it and its helper are recorded.
        options.env = {"LABELBENCH_TIMEOUT=30", "DRILL_Tessal=hang-signal" + std::to_string(sig)};
        options.signalAfterMs = 20000;
        const ProcessResult run = single(3, options);
        EXPECT_FALSE(run.signalled) << sig;
        EXPECT_EQ(run.signal, sig);
        const std::vector<pid_t> ids = recorded("Tessal");
        EXPECT_EQ(ids.size(), 2u) << sig;  // the first run and its helper
        EXPECT_EQ(survivors(ids), std::vector<pid_t>{}) << sig;
    }
}

TEST_F(Drill, PinnedToOneCpuTheDriverAndItsChildrenRunThere) {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int last = -1, refused = -1;
    for (size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) last = int(cpu);
        else refused = int(cpu);
    }
    install();
    images(kTwoImages);
    ProcessOptions options;
    options.env = {"LABELBENCH_CPU=" + std::to_string(last), "DRILL_Tessal=affinity"};
    ProcessResult run = single(3, options);
    const std::string time = std::to_string(last) + ".000000";
    EXPECT_EQ(run.out, singleOut(report(time, time, time)));
    EXPECT_EQ(run.err, "");

    options.env = {"LABELBENCH_CPU=", "DRILL_Tessal=affinity"};  // empty: not pinned
    run = single(3, options);
    if (CPU_COUNT(&allowed) > 1) {
        EXPECT_EQ(run.out, singleOut(report("nan", "nan", "nan")));
        EXPECT_NE(run.err.find("printed \"several\""), std::string::npos);
    }

    struct Case {
        std::string setting, message;
    };
    std::vector<Case> cases = {
        {"LABELBENCH_CPU=abc", "labelbench: LABELBENCH_CPU: \"abc\" is not a CPU number\n"},
        {"LABELBENCH_CPU=-1", "labelbench: LABELBENCH_CPU: \"-1\" is not a CPU number\n"},
        {"LABELBENCH_CPU= 1", "labelbench: LABELBENCH_CPU: \" 1\" is not a CPU number\n"},
        {"LABELBENCH_CPU=99999", "labelbench: LABELBENCH_CPU: cannot run on CPU 99999: Invalid argument\n"},
        {"LABELBENCH_TIMEOUT=soon",
         "labelbench: LABELBENCH_TIMEOUT: \"soon\" is not a time limit: give seconds above 0, up to 1e+06\n"},
        {"LABELBENCH_TIMEOUT=0",
         "labelbench: LABELBENCH_TIMEOUT: \"0\" is not a time limit: give seconds above 0, up to 1e+06\n"},
    };
    if (refused >= 0)  // a CPU this process may not run on
        cases.push_back({"LABELBENCH_CPU=" + std::to_string(refused), "labelbench: LABELBENCH_CPU: cannot run on CPU " +
                                                                          std::to_string(refused) +
                                                                          ": Invalid argument\n"});
    for (const auto& c : cases) {
        options.env = {c.setting};
        run = single(3, options);
        EXPECT_EQ(run.status, 1) << c.setting;
        EXPECT_EQ(run.out, "") << c.setting;  // refused before the menu
        EXPECT_EQ(run.err, c.message);
    }
}

}  // namespace
