// The driver's batch beyond the menu's own: inputs that are no regular file,
// results files that are an input, the per-image shuffle, the scriptable
// batch and the cross-check of the programs' label images.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/shuffle.h"
#include "tests/support/process.h"
#include "tests/support/sanitizers.h"
#include "tests/driver/fake_calls.h"
#include "tests/driver/menu_text.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

const std::string kBase = TEST_BASE_DIR;
const std::string kWork = WORK_DIR;
const std::string kAskBoth = "Digite o nome do arquivo de entrada: Digite o nome do arquivo de saida: \n";
// A results file that holds results already, refused with both ways on.
const std::string kHoldsResults = ": holds results already; give --append to add to them, or a new results name";
const std::string kAskBatch =
    "Digite o nome do arquivo a ser lido: Digite o nome do arquivo cujas respostas serao escritas: ";

std::string notFound(const std::string& path) { return "Arquivo de entrada " + path + " nao pode ser encontrado\n\n"; }
std::string unreadable(const std::string& path) { return "Arquivo de entrada " + path + " nao pode ser lido\n\n"; }
std::string notCreated(const std::string& path) { return "Arquivo de saida " + path + " nao pode ser criado\n\n"; }
std::string sameFile(const std::string& path) {
    return "Arquivo de saida " + path + " e o proprio arquivo de entrada\n\n";
}

// Used for output that comes back pass after pass: options 7 and 8 make 50 passes, so a batch over
// one image adds repeated(line, 50) to its results. Zero times gives an empty string.
std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int k = 0; k < times; ++k) all += text;
    return all;
}

// A plain bitmap drawn as rows of '.' and '#'.
std::string drawn(const std::vector<std::string>& rows) {
    // The width comes from the first row alone, so rows must not be empty and all rows must be
    // equally long, or the header would not match the pixels. kOne, six rows of eight, starts with
    // "P1\n8 6\n".
    std::string text = "P1\n" + std::to_string(rows[0].size()) + " " + std::to_string(rows.size()) + "\n";
    for (const auto& row : rows) {
        // Anything but '#' becomes background. The digits are written without blanks between them,
        // which the plain PBM format allows.
        for (char ch : row) text += ch == '#' ? '1' : '0';
        text += "\n";
    }
    return text;
}
// Three components inside the two-pixel frame; the first pixel of the second
// in raster order is at row 2, column 6.
const std::vector<std::string> kThree = {
    "..........", "..........", "..##..#...", "..##..#...", "......#...",
    "..#.......", "..#.......", "..........", "..........",
};
// One component of four pixels.
const std::vector<std::string> kOne = {"........", "........", "..##....", "...##...", "........", "........"};

class Batch : public testing::Test {
protected:
    void SetUp() override {
        // The test's name makes both folders its own, so tests running side by side do not see
        // each other's files or call logs.
        std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
        // A slash, which GoogleTest puts into the names of parameterized tests, would otherwise
        // add a folder level to the path.
        std::replace(test.begin(), test.end(), '/', '_');
        work = kWork + "batch_" + test + "/";
        // Cleared before the test and not after it, so the files of a failed run stay for
        // inspection. A calls.log left from an earlier run would also make ranNothing() false.
        fs::remove_all(work);
        fs::create_directories(work);
        for (const char* program : kPrograms) fs::create_symlink(FAKE_PATH, work + program);
        // The scriptable batch finds programs beside its own executable.
        fs::create_hard_link(DRIVER_PATH, work + "labelbench");
        // The driver refuses names of more than 99 characters, and rel contains the test's name. A
        // long test name thus leaves little room for the file names used in it.
        rel = "batch_" + test + "/";
        dir = kBase + rel;
        fs::remove_all(dir);
        fs::create_directories(dir);
    }

    // Runs the driver with the whole dialogue as standard input. After the last command the menu
    // is printed once more and finds the input at its end, which is why the expected outputs
    // finish with another kMenu and the exit status is 0.
    ProcessResult menu(const std::string& input) const {
        ProcessOptions options;
        options.dir = work;
        options.input = input;
        return runProcess({DRIVER_PATH}, options);
    }
    ProcessResult script(std::vector<std::string> args, bool onTerminal = false) const {
        args.insert(args.begin(), work + "labelbench");
        ProcessOptions options;
        options.dir = work;
        options.errOnTerminal = onTerminal;
        return runProcess(args, options);
    }

    static void put(const std::string& path, const std::string& text) { write_file(path, text); }
    static std::string get(const std::string& path) { return read_file(path); }
    static std::vector<std::string> lines(const std::string& text) { return split_lines(text); }
    // A call is the list of words a program was started with: call[0] the program, call[1] the
    // image as the list names it, and in a cross-check run a third word, the name for the label
    // image.
    std::vector<Call> calls() const { return read_calls(work + "calls.log"); }
    std::vector<Call> timedCalls() const { return timed_calls(calls()); }
    // Tells from the absence of the log that no program was started. A test that has already run a
    // batch must delete calls.log before it relies on this.
    bool ranNothing() const { return !fs::exists(work + "calls.log"); }

    // Images named each_<k>.pbm (the fakes print their table index + 1) and a list of them.
    void images(int count) {
        // Even numbers get kThree and odd ones kOne, so the two kinds can be told apart in the
        // results. A results line ends with height, width, foreground pixels and place in the
        // list: images(2) gives "9,10,9,1" and "6,8,4,2".
        std::string list;
        for (int k = 0; k < count; ++k) {
            put(dir + "each_" + std::to_string(k) + ".pbm", drawn(k % 2 ? kOne : kThree));
            list += rel + "each_" + std::to_string(k) + ".pbm\n";
        }
        put(dir + "list", list);
    }

    std::string work, rel, dir;
};

// ---- the menu: inputs that must be regular files, results that are the list

TEST_F(Batch, OptionSixTypedAsSixDotRefusesTheFolderAndLeavesTheImageAlone) {
    put(dir + "mine.pbm", drawn(kOne));
    // The option number ends at the dot, so "." is taken as the input name and mine.pbm as the
    // output name. The input has to be refused before the output is opened, or the image would be
    // emptied.
    const ProcessResult result = menu("6. " + rel + "mine.pbm\n");
    EXPECT_EQ(result.out, kMenu + kAskBoth + unreadable(kBase + ".") + kMenu);
    EXPECT_EQ(get(dir + "mine.pbm"), drawn(kOne));
    EXPECT_TRUE(ranNothing());
}

// Opening a FIFO to read waits for a writer, and /dev/zero has no end, so a driver that simply
// opened or read these names would hang. The names are tried as image, output, list and results
// file.
TEST_F(Batch, FifosAndDevicesAreRefusedWithoutBlocking) {
    ASSERT_EQ(mkfifo((dir + "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir + "zero");
    put(dir + "mine.pbm", drawn(kOne));
    // The names in a list are separated by white space of any kind, here blanks. The FIFO stands
    // between two good images, which lets the last part of the test see how far the batch got.
    put(dir + "list_fifo", rel + "mine.pbm " + rel + "fifo " + rel + "mine.pbm\n");
    const std::string fifo = kBase + rel + "fifo", zero = kBase + rel + "zero";
    const struct {
        std::string input, out;
    } cases[] = {
        {"3 " + rel + "fifo " + rel + "out.pgm", kMenu + kAskBoth + unreadable(fifo) + kMenu},
        {"3 " + rel + "zero " + rel + "out.pgm", kMenu + kAskBoth + unreadable(zero) + kMenu},
        {"3 " + rel + "mine.pbm " + rel + "fifo", kMenu + kAskBoth + notCreated(fifo) + kMenu},
        {"7 " + rel + "fifo " + rel + "results.csv", kMenu + kAskBatch + unreadable(fifo) + kMenu},
        {"7 " + rel + "zero " + rel + "results.csv", kMenu + kAskBatch + unreadable(zero) + kMenu},
        {"7 " + rel + "list_fifo " + rel + "fifo", kMenu + kAskBatch + notCreated(fifo) + kMenu},
    };
    // A refusal is an answer of the menu and no failure of the driver: it shows the menu again and
    // ends with status 0.
    for (const auto& c : cases) {
        const ProcessResult result = menu(c.input);
        EXPECT_EQ(result.out, c.out) << c.input;
        EXPECT_EQ(result.status, 0) << c.input;
    }
    // Has to come before the last menu call, whose first image does run and so creates the log.
    EXPECT_TRUE(ranNothing());
    EXPECT_FALSE(fs::exists(dir + "out.pgm"));
    EXPECT_FALSE(fs::exists(dir + "results.csv"));

    // A FIFO in a list stops the call there, as a missing image does.
    const ProcessResult result = menu("7 " + rel + "list_fifo " + rel + "results.csv");
    EXPECT_EQ(result.out, kMenu + kAskBatch + unreadable(fifo) + kMenu);
    // The one line belongs to the image before the FIFO in the first pass. Neither the image after
    // it nor a later pass adds another.
    EXPECT_EQ(lines(get(dir + "results.csv")).size(), 1u);
}

// The sanitizers reserve terabytes of shadow memory: no address-space limit
// holds with them.

TEST_F(Batch, AnEndlessWordOnStandardInputEndsTheMenuInBoundedMemory) {
    // Under a 512 MiB address space an unbounded word would run out of
    // memory; the driver ends at once with a reason instead.
    ProcessOptions options;
    options.dir = work;
    // ulimit -v counts in KiB, so 524288 is the 512 MiB named above. Under a sanitizer the limit
    // is left out and only the driver's own bound on a word is tested.
    const std::string limit = kSanitized ? "" : "ulimit -v 524288; ";
    // The zero bytes contain no white space and so form a single word without end. With exec the
    // driver takes the shell's place, so the limit applies to it and the status seen is its own.
    const ProcessResult result = runProcess({"/bin/sh", "-c", limit + "exec " DRIVER_PATH " < /dev/zero"}, options);
    EXPECT_EQ(result.out, kMenu);
    EXPECT_EQ(result.err, "labelbench: standard input: a word of more than 1048576 characters\n");
    EXPECT_EQ(result.status, 1);
}

TEST_F(Batch, ATypedNameLongerThanTheLimitIsRefusedAndItsRestSkipped) {
    // The message quotes the first 100 characters, one more than the limit allows. The second
    // command shows that the other characters and the output name were consumed: if they were not,
    // the next option read would be a piece of the long name instead of 3.
    const std::string longName = rel + std::string(5000, 'n');
    const ProcessResult result = menu("3 " + longName + " " + rel + "out\n3 " + rel + "missing " + rel + "out\n");
    EXPECT_EQ(result.out, kMenu + kAskBoth + "Nome de arquivo " + longName.substr(0, 100) +
                              " muito longo: mais de 99 caracteres\n\n" + kMenu + kAskBoth +
                              notFound(kBase + rel + "missing") + kMenu);
    EXPECT_TRUE(ranNothing());
}

TEST_F(Batch, OptionsSevenAndEightRefuseAResultsFileThatIsTheList) {
    images(2);
    const std::string list = get(dir + "list");
    fs::create_symlink(dir + "list", dir + "alias");
    fs::create_symlink(dir + "list", dir + "side.check");  // the cross-check's file beside "side"
    for (const std::string results : {"list", "alias", "side"}) {
        const ProcessResult result = menu("7 " + rel + "list " + rel + results);
        const std::string refused = results == "side" ? "side.check" : results;
        EXPECT_EQ(result.out, kMenu + kAskBatch + sameFile(kBase + rel + refused) + kMenu);
        EXPECT_EQ(get(dir + "list"), list);
    }
    EXPECT_FALSE(fs::exists(dir + "side"));
    EXPECT_TRUE(ranNothing());

    const std::string images = kBase + "images/";
    fs::remove_all(images);
    fs::create_directories(images);
    fs::remove(kBase + "resultadosDoc.txt");
    fs::remove(kBase + "resultadosArt.txt");
    put(images + "document.txt", list);
    fs::create_symlink(images + "document.txt", kBase + "resultadosDoc.txt");
    const ProcessResult result = menu("8");
    EXPECT_EQ(result.out,
              kMenu + sameFile(kBase + "resultadosDoc.txt") + notFound(images + "artificial256_8192.txt") + kMenu);
    EXPECT_EQ(get(images + "document.txt"), list);
    EXPECT_TRUE(ranNothing());
    fs::remove(kBase + "resultadosDoc.txt");
}

// RESULTS.check and RESULTS.context, by a hard or symbolic link, may be no
// input, nor the results file, nor each other: refused before the first run
// by the scriptable batch and the menu alike, every file left as it was.
TEST_F(Batch, SideFilesThatAreAnInputOrTheResultsFileAreRefusedBeforeAnyRun) {
    images(2);
    const std::string list = get(dir + "list");
    const struct {
        const char* side;    // beside "results"
        const char* target;  // the file it is
        bool hard;
        const char* menuMessage;
    } cases[] = {
        {"check", "results", false, " e o proprio arquivo de resultados ou de conferencia\n\n"},
        {"context", "results", true, " e o proprio arquivo de resultados ou de conferencia\n\n"},
        {"context", "list", false, " e o proprio arquivo de entrada\n\n"},
        {"check", "each_1.pbm", true, " e o proprio arquivo de entrada\n\n"},
        {"context", "each_0.pbm", false, " e o proprio arquivo de entrada\n\n"},
        {"context", "results.check", true, " e o proprio arquivo de resultados ou de conferencia\n\n"},
    };
    for (const auto& c : cases) {
        const std::string what = std::string("results.") + c.side + " -> " + c.target;
        for (const bool fromMenu : {false, true}) {
            for (const char* name : {"results", "results.check", "results.context"}) fs::remove(dir + name);
            put(dir + "results", "");
            put(dir + "results.check", "");
            const std::string side = dir + "results." + c.side;
            fs::remove(side);
            if (c.hard) {
                fs::create_hard_link(dir + c.target, side);
            } else {
                fs::create_symlink(dir + c.target, side);
            }
            const std::string before = get(dir + c.target);
            ProcessResult result;
            if (fromMenu) {
                result = menu("7 " + rel + "list " + rel + "results");
                EXPECT_EQ(result.out, kMenu + kAskBatch + "Arquivo de saida " + side + c.menuMessage + kMenu) << what;
            } else {
                result = script({"--list", rel + "list", "--results", rel + "results", "--passes", "1"});
                EXPECT_EQ(result.status, 1) << what;
                EXPECT_EQ(result.err.rfind("labelbench: " + side + ": ", 0), 0u) << what << ": " << result.err;
                EXPECT_EQ(lines(result.err).size(), 1u) << result.err;
            }
            EXPECT_TRUE(ranNothing()) << what << (fromMenu ? " (menu)" : "");
            EXPECT_EQ(get(dir + c.target), before) << what;
            EXPECT_EQ(get(dir + "list"), list);
            fs::remove(work + "calls.log");
        }
    }
}

TEST_F(Batch, OptionsSevenAndEightRefuseAResultsFileOfOtherProgramsBeforeAnyRun) {
    images(1);
    const std::string line = "1.000000,2.000000,3.000000,4.000000,5.000000,6.000000,9,10,9,1\n";
    const struct {
        std::string stored;  // the results file before the batch
        std::string named;   // the set the refusal names; empty: taken
    } cases[] = {
        {"# programs: Tessal,Varnel\n4.000000,1.000000,9,10,9,1\n", "Tessal,Varnel"},
        {"# programs: Varnel,Dorvik,sTessal,Tessal,Quelto,Mirran,own.sh\n",
         "Varnel,Dorvik,sTessal,Tessal,Quelto,Mirran,own.sh"},
        {"# programs: Tessal\x1b[2J\n", "Tessal\\e[2J"},
        {"# programs: Varnel,Dorvik,sTessal,Tessal,Quelto,Mirran\n", ""},
        {line, ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        fs::remove(work + "calls.log");
        put(dir + "results.csv", c.stored);
        const ProcessResult result = menu("7 " + rel + "list " + rel + "results.csv");
        if (c.named.empty()) {
            EXPECT_EQ(result.out, kMenu + kAskBatch + kMenu) << c.stored;
            EXPECT_EQ(get(dir + "results.csv"), c.stored + repeated(line, 50)) << c.stored;
            continue;
        }
        EXPECT_EQ(result.out, kMenu + kAskBatch + "Arquivo de saida " + kBase + rel +
                                  "results.csv tem tempos de outros programas (" + c.named + ")\n\n" + kMenu);
        EXPECT_EQ(get(dir + "results.csv"), c.stored);
        EXPECT_TRUE(ranNothing()) << c.stored;
    }

    // Option 8 refuses each fixed results file so, pass after pass, and
    // works through the other list.
    const std::string images = kBase + "images/";
    fs::remove_all(images);
    fs::create_directories(images);
    put(images + "document.txt", get(dir + "list"));
    put(images + "artificial256_8192.txt", get(dir + "list"));
    put(kBase + "resultadosDoc.txt", cases[0].stored);
    fs::remove(kBase + "resultadosArt.txt");
    fs::remove(work + "calls.log");
    const ProcessResult result = menu("8");
    EXPECT_EQ(result.out, kMenu +
                              repeated("Arquivo de saida " + kBase +
                                           "resultadosDoc.txt tem tempos de outros programas (Tessal,Varnel)\n\n",
                                       50) +
                              kMenu);
    EXPECT_EQ(get(kBase + "resultadosDoc.txt"), cases[0].stored);
    EXPECT_EQ(get(kBase + "resultadosArt.txt"), repeated(line, 50));
    fs::remove(kBase + "resultadosDoc.txt");
    fs::remove(kBase + "resultadosArt.txt");
    for (const char* beside : {"resultadosDoc.txt.context", "resultadosArt.txt.check", "resultadosArt.txt.context"})
        fs::remove(kBase + beside);
    fs::remove_all(images);
}

// ---- the shuffle, per image

// Each image's run order must come from its own shuffle: replaying the C
// library generator from the seed of each pass (the calendar second the pass
// started in) gives, image after image, exactly the orders the programs ran
// in. Shuffling once per pass, or reseeding per image, gives other orders.
TEST_F(Batch, EveryImageOfAPassRunsInTheOrderItsOwnShuffleGives) {
    images(4);
    // The two clock readings enclose the batch: a pass seeded with the second it started in can
    // have used no seed outside before to after.
    const std::time_t before = std::time(nullptr);
    const ProcessResult result = menu("7 " + rel + "list " + rel + "results.csv");
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(result.status, 0);

    const std::vector<Call> timed = timedCalls();
    // 50 passes over 4 images with 6 programs make 1200 timed calls. The log is in run order, so
    // six calls in a row belong to one image.
    ASSERT_EQ(timed.size(), 50u * 4 * 6);
    std::vector<std::vector<int>> seen;  // per image of every pass, the table indices in run order
    for (size_t image = 0; image < timed.size() / 6; ++image) {
        std::vector<int> order;
        for (size_t k = 0; k < 6; ++k)
            for (int p = 0; p < 6; ++p)
                if (timed[image * 6 + k][0] == std::string("./") + kPrograms[p]) order.push_back(p);
        // The menu starts its programs as "./Name" from work. A call under another spelling would
        // match no table entry and leave the order short.
        ASSERT_EQ(order.size(), 6u);
        seen.push_back(order);
    }

    // The order the replay has reached. It is not reset between passes: a shuffle rearranges the
    // order left by the one before, so pass 2 starts from the order of pass 1's fourth image.
    int ordem[6] = {0, 1, 2, 3, 4, 5};
    std::time_t seed = before;
    size_t distinct = 0;
    for (size_t pass = 0; pass < 50; ++pass) {
        // The first second from the last pass's on whose draws the pass replays.
        bool replayed = false;
        // Pass start times do not go backwards, so the search starts at the second found for the
        // pass before. Short passes may share a second: the same seed then fits again, but starts
        // from another order and gives other runs.
        for (std::time_t candidate = seed; candidate <= after && !replayed; ++candidate) {
            // A candidate second is tried on a copy, because a wrong one would spoil the order
            // from which the next candidate has to start.
            int trial[6];
            std::copy(ordem, ordem + 6, trial);
            std::srand(static_cast<unsigned>(candidate));
            bool all = true;
            for (size_t image = 0; image < 4 && all; ++image) {
                embaralha(trial, std::rand);
                // The orders of all passes lie in one row, four to a pass: the third image of the
                // second pass is seen[1 * 4 + 2], which is seen[6]. One mismatch rules the
                // candidate out.
                all = std::equal(trial, trial + 6, seen[pass * 4 + image].begin());
            }
            if (all) {
                replayed = true;
                seed = candidate;
                std::copy(trial, trial + 6, ordem);
            }
        }
        ASSERT_TRUE(replayed) << "pass " << pass + 1 << " ran in orders no per-image shuffle gives";
        std::set<std::vector<int>> orders(seen.begin() + long(pass * 4), seen.begin() + long(pass * 4 + 4));
        // Adds between 1 and 4 for a pass. One shuffle per pass would give exactly 50 over the
        // whole batch, so the sum has to be above that.
        distinct += orders.size();
    }
    EXPECT_GT(distinct, 50u);  // images of one pass do not all share an order
}

// ---- the scriptable batch

// The batch's record beside its results: the pinning, the threads a
// labeller of several would take, and the load at the start, then the load
// averages after every pass, "load_pass=P L1 L5 L15"; between them where and
// how the batch ran (expectProvenance), and its end last of all.
void expectProvenance(const std::vector<std::string>& lines, size_t programs, const std::string& pinning);
std::string affinityCpus();

void expectLoadRecord(const std::string& context, const std::string& pinning, const std::string& threads, int passes,
                      size_t programs = 6) {
    std::vector<std::string> record, provenance;
    for (const std::string& line : split_lines(context)) {
        const std::string key = line.substr(0, line.find('='));
        (key == "pinning" || key == "threads" || key == "load_start" || key == "load_pass" ? record : provenance)
            .push_back(line);
    }
    ASSERT_EQ(record.size(), size_t(passes) + 3) << context;
    EXPECT_EQ(record[0], "pinning=" + pinning);
    EXPECT_EQ(record[1], "threads=" + threads);
    const std::string load = "[0-9]+\\.[0-9]+ [0-9]+\\.[0-9]+ [0-9]+\\.[0-9]+";
    EXPECT_TRUE(std::regex_match(record[2], std::regex("load_start=" + load))) << record[2];
    for (int pass = 1; pass <= passes; ++pass)
        EXPECT_TRUE(std::regex_match(record[size_t(pass) + 2],
                                     std::regex("load_pass=" + std::to_string(pass) + " " + load)))
            << record[size_t(pass) + 2];
    // The start's record comes before the first pass's load, the end after the last.
    const std::vector<std::string> all = split_lines(context);
    EXPECT_EQ(all[3].rfind("start_utc=", 0), 0u) << context;
    EXPECT_EQ(all.back().rfind("end_utc=", 0), 0u) << context;
    EXPECT_LT(context.find("\nfloor_cache_bytes="), context.find("\nload_pass=1 ")) << context;
    expectProvenance(provenance, programs, pinning);
}

void expectProvenance(const std::vector<std::string>& lines, size_t programs, const std::string& pinning) {
    std::map<std::string, std::string> values;
    for (const std::string& line : lines) {
        const size_t equals = line.find('=');
        ASSERT_NE(equals, std::string::npos) << line;
        EXPECT_TRUE(values.emplace(line.substr(0, equals), line.substr(equals + 1)).second) << "twice: " << line;
    }
    const std::regex utc("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z");
    EXPECT_TRUE(std::regex_match(values["start_utc"], utc)) << values["start_utc"];
    EXPECT_TRUE(std::regex_match(values["end_utc"], utc)) << values["end_utc"];
    EXPECT_LE(values["start_utc"], values["end_utc"]);
    for (const char* key : {"cpu",
                            "cpus_online",
                            "cpus_usable",
                            "cores",
                            "caches",
                            "governor",
                            "boost",
                            "memory",
                            "virtual_machine",
                            "kernel",
                            "kernel_release",
                            "clock",
                            "threads_setting",
                            "timeout",
                            "commit",
                            "compiler",
                            "flags",
                            "build_type",
                            "floor_cache_bytes",
                            "floor_cache_assumed"})
        EXPECT_TRUE(values.count(key)) << key;
    // The driver pins itself before the batch: the CPUs its programs may use.
    EXPECT_EQ(values["cpus_usable"], pinning.empty() ? affinityCpus() : "1");
    EXPECT_NE(values["flags"].find("-std=c++20"), std::string::npos) << values["flags"];
    EXPECT_NE(values["compiler"], "");
    size_t floors = 0;
    for (const auto& [key, value] : values)
        if (key.rfind("floor.", 0) == 0) {
            ++floors;
            EXPECT_GT(std::stod(value), 0.0) << key;
        }
    EXPECT_GE(floors, 1u);
    for (size_t k = 1; k <= programs; ++k) {
        const std::string key = "program." + std::to_string(k);
        EXPECT_TRUE(values.count(key)) << key;
        EXPECT_TRUE(std::regex_match(values[key + ".sha256"], std::regex("[0-9a-f]{64}"))) << values[key + ".sha256"];
        EXPECT_EQ(values[key + ".path"].rfind("/", 0), 0u) << values[key + ".path"];
        EXPECT_TRUE(values[key + ".own"] == "yes" || values[key + ".own"] == "no") << values[key + ".own"];
    }
    EXPECT_FALSE(values.count("program." + std::to_string(programs + 1)));
}

// The CPUs this test may run on, which an unpinned driver passes on.
std::string affinityCpus() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    // The child inherits this process's affinity mask, so the number expected is the size of the
    // mask and not the number of CPUs in the machine. "?" matches no count and makes the
    // comparison fail visibly.
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return "?";
    return std::to_string(CPU_COUNT(&cpus));
}

TEST_F(Batch, HelpAndTheProgramTableForScripts) {
    const ProcessResult help = script({"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match only at the start of the text, which makes it a test for a
    // prefix. The tests below use the same form.
    EXPECT_EQ(help.out.rfind("usage: labelbench", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--list LIST --results RESULTS [--passes N] [--warmup N]\n"
                            "                  [--programs P1,P2,...] [--append] [--report DIR [--title TITLE]]\n"),
              std::string::npos);
    EXPECT_NE(help.out.find(kBase), std::string::npos);
    EXPECT_EQ(help.err, "");

    const ProcessResult table = script({"--programs"});
    EXPECT_EQ(table.status, 0);
    EXPECT_EQ(table.out, "Varnel\nDorvik\nsTessal\nTessal\nQuelto\nMirran\n");
    EXPECT_EQ(table.err, "");
    EXPECT_TRUE(ranNothing());
}

TEST_F(Batch, ScriptErrorsGiveOneLineAndANonZeroExitBeforeAnyRun) {
    images(2);
    put(dir + "each_x.pbm", drawn(kOne));
    put(dir + "list_missing", rel + "each_0.pbm " + rel + "gone.pbm\n");
    put(dir + "list_long", rel + std::string(120, 'n') + "\n");
    put(dir + "results_other.csv", "# programs: Tessal,Varnel\n4.000000,1.000000,9,10,9,1\n");
    put(dir + "results_default.csv", "1.000000,2.000000,3.000000,4.000000,5.000000,6.000000,9,10,9,1\n");
    put(dir + "results_control.csv", "# programs: Tessal\x1b[2J\n");
    put(dir + "list_control", rel + "gone\x1b[2J.pbm\n");
    put(dir + "not_executable", "#!/bin/sh\n");
    fs::create_symlink(dir + "list", dir + "side.check");
    ASSERT_EQ(mkfifo((dir + "fifo").c_str(), 0600), 0);
    const std::string list = rel + "list", results = rel + "results.csv", base = kBase + rel;
    const std::string under = "; names are taken under BASE_DIR (" + kBase + ")";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--list", list}, "no --results (labelbench --help)"},
        {{"--results", results}, "no --list (labelbench --help)"},
        {{"--list", list, "--results", results, "--frobnicate"}, "unknown option '--frobnicate' (labelbench --help)"},
        {{"--list", list, "--results"}, "--results needs a value (labelbench --help)"},
        {{"--list", list, "--list", list, "--results", results}, "--list given twice"},
        {{"--list", list, "--results", results, "--passes", "0"},
         "--passes: '0' is not a number of passes (1 to 1000000)"},
        {{"--list", list, "--results", results, "--passes", "-3"},
         "--passes: '-3' is not a number of passes (1 to 1000000)"},
        {{"--list", list, "--results", results, "--passes", "2x"},
         "--passes: '2x' is not a number of passes (1 to 1000000)"},
        {{"--list", list, "--results", results, "--passes", "99999999999999999999"},
         "--passes: '99999999999999999999' is not a number of passes (1 to 1000000)"},
        {{"--list", rel + "nolist", "--results", results}, base + "nolist: No such file or directory" + under},
        {{"--list", rel + "fifo", "--results", results}, base + "fifo: not a regular file"},
        {{"--list", list, "--results", list}, base + "list: the results file is the list itself"},
        {{"--list", list, "--results", rel + "side"}, base + "side.check: the results file is the list itself"},
        {{"--list", list, "--results", rel + "each_1.pbm"},
         base + "each_1.pbm: the results file is an input image (" + rel + "each_1.pbm)"},
        {{"--list", rel + "list_missing", "--results", results}, base + "gone.pbm: No such file or directory" + under},
        {{"--list", rel + "list_long", "--results", results},
         base + "list_long: a name of more than 99 characters: " + (rel + std::string(120, 'n')).substr(0, 100) +
             "..."},
        {{"--list", list, "--results", results, "--programs", "Tessal,Nosuch"},
         "Nosuch: no such program in " + work.substr(0, work.size() - 1)},
        {{"--list", list, "--results", results, "--programs", "Tessal,,Varnel"},
         "--programs: an empty program name in 'Tessal,,Varnel'"},
        {{"--list", list, "--results", results, "--programs", "Tessal,Tessal"}, "two programs named Tessal"},
        {{"--list", list, "--results", results, "--programs", dir + "not_executable"},
         dir + "not_executable: not an executable file"},
        {{"--list", list, "--results", rel + "results_other.csv", "--append"},
         base + "results_other.csv: holds results of other programs (Tessal,Varnel)"},
        {{"--list", list, "--results", rel + "results_default.csv", "--programs", "Tessal,Varnel", "--append"},
         base + "results_default.csv: holds results of other programs (Varnel,Dorvik,sTessal,Tessal,Quelto,Mirran)"},
        {{"--list", list, "--results", rel + "results_control.csv", "--append"},
         base + "results_control.csv: holds results of other programs (Tessal\\e[2J)"},
        {{"--list", rel + "list_control", "--results", results},
         base + "gone\\e[2J.pbm: No such file or directory" + under},
        {{"--list", list, "--results", rel + "results_other.csv", "--programs", "Varnel,Tessal", "--append"},
         base + "results_other.csv: holds results of other programs (Tessal,Varnel)"},
        {{"--list", list, "--results", rel + "results_default.csv"}, base + "results_default.csv" + kHoldsResults},
        {{"--list", list, "--results", rel + "results_other.csv", "--programs", "Tessal,Varnel"},
         base + "results_other.csv" + kHoldsResults},
        {{"--list", list, "--results", results, "--append", "--append"}, "--append given twice"},
        {{"--list", list, "--results", results, "--warmup", "-1"},
         "--warmup: '-1' is not a number of passes (0 to 1000000)"},
        {{"--list", list, "--results", results, "--warmup", "x"},
         "--warmup: 'x' is not a number of passes (0 to 1000000)"},
        {{"--list", list, "--results", results, "--title", "Mine"}, "--title goes with --report (labelbench --help)"},
        {{"--list", list, "--results", results, "--report", ""}, "--report: an empty folder name"},
        {{"--list", list, "--results", results, "--report", rel + "rep"},
         "--report: no report program beside labelbench (" + work + "report)"},
    };
    for (const auto& c : cases) {
        const ProcessResult result = script(c.args);
        EXPECT_EQ(result.err, "labelbench: " + c.err + "\n");
        EXPECT_EQ(result.status, 1) << c.err;
        EXPECT_EQ(result.out, "") << c.err;
    }
    EXPECT_TRUE(ranNothing());
    EXPECT_FALSE(fs::exists(dir + "results.csv"));
    EXPECT_EQ(get(dir + "each_1.pbm"), drawn(kOne));
    EXPECT_EQ(lines(get(dir + "results_other.csv")).size(), 2u);
}

// Names are taken under BASE_DIR: a name that is missing there says so, and
// says when the name as given is there from the folder the driver runs in.
TEST_F(Batch, AMissingNameSaysThatNamesAreTakenUnderTheBaseAndWhetherItIsInTheCurrentFolder) {
    images(1);
    // From the driver's working folder, data/mine.txt and data/mine.pbm are
    // there; under BASE_DIR they are not.
    fs::create_directories(work + "data");
    put(work + "data/mine.txt", rel + "each_0.pbm\n");
    put(work + "data/mine.pbm", drawn(kOne));
    put(dir + "list_here", rel + "each_0.pbm data/mine.pbm\n");
    const std::string under = "; names are taken under BASE_DIR (" + kBase + ")";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--list", "data/mine.txt", "--results", rel + "r.csv"},
         kBase + "data/mine.txt: No such file or directory" + under +
             ", and data/mine.txt exists from the current folder"},
        {{"--list", rel + "list_here", "--results", rel + "r.csv"},
         kBase + "data/mine.pbm: No such file or directory" + under +
             ", and data/mine.pbm exists from the current folder"},
        {{"--list", rel + "nowhere.txt", "--results", rel + "r.csv"},
         dir + "nowhere.txt: No such file or directory" + under},
        {{"--list", rel + "each_0.pbm/list", "--results", rel + "r.csv"},
         dir + "each_0.pbm/list: Not a directory" + under},
    };
    for (const auto& c : cases) {
        const ProcessResult result = script(c.args);
        EXPECT_EQ(result.err, "labelbench: " + c.err + "\n");
        EXPECT_EQ(result.status, 1) << c.err;
    }
    EXPECT_TRUE(ranNothing());
    EXPECT_FALSE(fs::exists(dir + "r.csv"));
}

TEST_F(Batch, ScriptWithTheDefaultProgramsWritesTheMenusLinesAndNoHeader) {
    images(2);
    const ProcessResult result = script({"--list", rel + "list", "--results", rel + "results.csv", "--passes", "3"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    const std::string each = "1.000000,2.000000,3.000000,4.000000,5.000000,6.000000,";
    const std::string perPass = each + "9,10,9,1\n" + each + "6,8,4,2\n";
    EXPECT_EQ(get(dir + "results.csv"), perPass + perPass + perPass);
    EXPECT_EQ(get(dir + "results.csv.check"), "1,9,1,agree," + rel + "each_0.pbm\n2,4,1,agree," + rel + "each_1.pbm\n");
    EXPECT_EQ(timedCalls().size(), 3u * 2 * 6);
    for (const Call& call : timedCalls()) EXPECT_EQ(call[0].rfind(work, 0), 0u) << call[0];  // beside the driver

    // Piped: one line per pass.
    const std::vector<std::string> err = lines(result.err);
    ASSERT_EQ(err.size(), 3u) << result.err;
    EXPECT_TRUE(std::regex_match(err[0], std::regex("labelbench: pass 1/3 done, about [0-9]+s left"))) << err[0];
    EXPECT_TRUE(std::regex_match(err[1], std::regex("labelbench: pass 2/3 done, about [0-9]+s left"))) << err[1];
    EXPECT_EQ(err[2], "labelbench: pass 3/3 done");
}

TEST_F(Batch, ScriptProgressOnATerminalIsOneLineRewrittenWithAnEstimate) {
    images(2);
    const ProcessResult result =
        script({"--list", rel + "list", "--results", rel + "results.csv", "--passes", "2"}, true);
    EXPECT_EQ(result.status, 0);
    // The status is redrawn in place: "\r" returns to the start of the line and "\033[K" erases
    // it. A newline would leave old states standing on the screen.
    EXPECT_EQ(result.err.find('\n'), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("\r\033[Kpass 1/2  image 1/2  Varnel  timed"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("\r\033[Kpass 1/2  image 2/2  all  cross-check, about "), std::string::npos);
    EXPECT_NE(result.err.find("\r\033[Kpass 2/2  image 2/2  Mirran  timed, about "), std::string::npos);
    // Keeps the subtraction below from wrapping around when the output is shorter than the four
    // characters of the erasing sequence.
    ASSERT_GE(result.err.size(), 4u);
    EXPECT_EQ(result.err.substr(result.err.size() - 4), "\r\033[K");
}

// With `stty tostop`, a program in a background group of the terminal that
// writes to it, or reads it, would stop until the time limit: it runs
// through, its line reaches the terminal and its read fails at once. (The
// menu starts its programs the same way.)
TEST_F(Batch, ProgramsThatUseTheTerminalUnderTostopAreNotStopped) {
    put(dir + "noisy.pbm", drawn(kOne));
    put(dir + "list", rel + "noisy.pbm\n");
    ProcessOptions options;
    options.dir = work;
    options.controllingTerminalTostop = true;
    options.env = {"LABELBENCH_TIMEOUT=4"};
    // A program left in the driver's group, the terminal's foreground one,
    // waits on the terminal for good and gets none of the driver's signals,
    // which go to its own group: the driver would wait for it for good.
    options.signalAfterMs = 8000;
    const ProcessResult result = runProcess({work + "labelbench", "--list", rel + "list", "--results",
                                             rel + "results.csv", "--passes", "1", "--programs", "Tessal"},
                                            options);
    ASSERT_FALSE(result.signalled) << "the batch had not ended after 8 s: " << result.err;
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err.find("run time limit"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("noisy: a word on standard error"), std::string::npos) << result.err;
    EXPECT_EQ(get(dir + "results.csv"), "# programs: Tessal\n1.000000,6,8,4,1\n");
    EXPECT_EQ(get(dir + "results.csv.check"), "1,4,1,agree," + rel + "noisy.pbm\n");
}

TEST_F(Batch, ScriptWithItsOwnProgramsStartsTheFileWithThemAndKeepsTheirOrder) {
    images(1);
    // An outside executable keeping the contract, as a seventh program.
    const std::string own = work + "own.sh";
    put(own, "#!/bin/sh\nprintf 7.5\n");
    fs::permissions(own, fs::perms::owner_all);
    std::vector<std::string> args = {
        "--list",   rel + "list", "--results",  rel + "seven.csv",
        "--passes", "2",          "--programs", "Varnel,Dorvik,sTessal,Tessal,Quelto,Mirran," + own};
    ProcessResult result = script(args);
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string line = "1.000000,2.000000,3.000000,4.000000,5.000000,6.000000,7.500000,9,10,9,1\n";
    EXPECT_EQ(get(dir + "seven.csv"), "# programs: Varnel,Dorvik,sTessal,Tessal,Quelto,Mirran,own.sh\n" + line + line);
    // own.sh wrote no label image.
    EXPECT_EQ(get(dir + "seven.csv.check"), "1,9,1,disagree own.sh=failed," + rel + "each_0.pbm\n");
    EXPECT_NE(result.err.find("labelbench: " + rel +
                              "each_0.pbm: own.sh gave no usable label image: no label image written\n"),
              std::string::npos)
        << result.err;

    // A second batch appends when told to, with no second header.
    args.push_back("--append");
    result = script(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(get(dir + "seven.csv"),
              "# programs: Varnel,Dorvik,sTessal,Tessal,Quelto,Mirran,own.sh\n" + line + line + line + line);

    // Two programs, in the order given.
    result =
        script({"--list", rel + "list", "--results", rel + "two.csv", "--passes", "1", "--programs", "Tessal,Varnel"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(get(dir + "two.csv"), "# programs: Tessal,Varnel\n4.000000,1.000000,9,10,9,1\n");
}

TEST_F(Batch, ScriptWarmupPassesRunButLeaveNoLineNoCheckAndNoLoadRecord) {
    images(2);
    const ProcessResult result =
        script({"--list", rel + "list", "--results", rel + "results.csv", "--warmup", "2", "--passes", "3"});
    ASSERT_EQ(result.status, 0) << result.err;
    // Warm-up passes start the programs just as counted ones do: 5 passes, 2 images and 6 programs
    // make 60 calls. The results hold only the 6 lines of the 3 counted passes.
    EXPECT_EQ(timedCalls().size(), (2u + 3) * 2 * 6);
    EXPECT_EQ(lines(get(dir + "results.csv")).size(), 3u * 2);
    EXPECT_EQ(lines(get(dir + "results.csv.check")).size(), 2u);
    // An empty pinning stands for a driver that was not pinned. Three load lines, not five, show
    // that warm-up passes are left out of the record.
    expectLoadRecord(get(dir + "results.csv.context"), "", affinityCpus(), 3);
    const std::vector<std::string> err = lines(result.err);
    ASSERT_EQ(err.size(), 5u) << result.err;
    EXPECT_EQ(err[0].rfind("labelbench: warm-up 1/2 done, about ", 0), 0u) << err[0];
    EXPECT_EQ(err[1].rfind("labelbench: warm-up 2/2 done, about ", 0), 0u) << err[1];
    EXPECT_EQ(err[2].rfind("labelbench: pass 1/3 done, about ", 0), 0u) << err[2];
    EXPECT_EQ(err[4], "labelbench: pass 3/3 done");

    // On a terminal the status line names the kind of pass too.
    const ProcessResult shown =
        script({"--list", rel + "list", "--results", rel + "shown.csv", "--warmup", "1", "--passes", "1"}, true);
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.err.find("\r\033[Kwarm-up 1/1  image 1/2  "), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find("\r\033[Kpass 1/1  image 2/2  all  cross-check"), std::string::npos) << shown.err;
}

TEST_F(Batch, ScriptStartsTheSideFilesAnewWithANewResultsFileAndAddsToThemWithAppend) {
    images(1);
    put(dir + "results.csv.check", "stale check\n");
    put(dir + "results.csv.context", "stale=context\n");
    const std::vector<std::string> args = {"--list", rel + "list", "--results", rel + "results.csv", "--passes", "1"};
    ProcessResult result = script(args);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(get(dir + "results.csv.check"), "1,9,1,agree," + rel + "each_0.pbm\n");
    expectLoadRecord(get(dir + "results.csv.context"), "", affinityCpus(), 1);

    // Refused whole: nothing runs and nothing changes.
    const std::string before = get(dir + "results.csv"), check = get(dir + "results.csv.check");
    std::remove((work + "calls.log").c_str());
    result = script(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "labelbench: " + dir + "results.csv" + kHoldsResults + "\n");
    EXPECT_TRUE(ranNothing());
    EXPECT_EQ(get(dir + "results.csv"), before);
    EXPECT_EQ(get(dir + "results.csv.check"), check);

    std::vector<std::string> more = args;
    more.push_back("--append");
    result = script(more);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(get(dir + "results.csv"), before + before);
    EXPECT_EQ(get(dir + "results.csv.check"), check + check);
}

// --append to a results file that holds nothing yet starts it all the same:
// what the side files hold belongs to results that are gone.
TEST_F(Batch, ScriptWithAppendStartingAResultsFileStartsItsSideFilesAnewToo) {
    images(1);
    // "Holds nothing yet" has two forms, no file at all and an empty one, and both have to start
    // the side files anew in spite of --append.
    for (const bool created : {false, true}) {
        std::remove((dir + "results.csv").c_str());
        if (created) put(dir + "results.csv", "");
        put(dir + "results.csv.check", "stale check\n");
        put(dir + "results.csv.context", "stale=context\n");
        const ProcessResult result =
            script({"--list", rel + "list", "--results", rel + "results.csv", "--passes", "1", "--append"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(get(dir + "results.csv.check"), "1,9,1,agree," + rel + "each_0.pbm\n") << created;
        expectLoadRecord(get(dir + "results.csv.context"), "", affinityCpus(), 1);
    }
}

TEST_F(Batch, ScriptReportIsWrittenByTheReportProgramAtTheEndAndItsPathPrinted) {
    images(2);
    // A report program that records its arguments, writes report.md into
    // the folder given after --out and prints a report the driver must not
    // pass on.
    const std::string report = work + "report";
    put(report,
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + work +
            "report.args\nwhile [ $# -gt 0 ]; do [ \"$1\" = --out ] && printf '# r\\n' > \"$2report.md\"; shift; done\n"
            "echo '# the whole report'\nexit ${REPORT_STATUS:-0}\n");
    fs::permissions(report, fs::perms::owner_all);
    fs::create_directories(dir + "rep");
    ProcessResult result = script({"--list", rel + "list", "--results", rel + "results.csv", "--passes", "2",
                                   "--report", rel + "rep", "--title", "My pages; $HOME *"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, dir + "rep/report.md\n");
    EXPECT_EQ(get(dir + "rep/report.md"), "# r\n");
    EXPECT_EQ(lines(get(work + "report.args")),
              (std::vector<std::string>{"--results", dir + "results.csv", "--list", dir + "list", "--out", dir + "rep/",
                                        "--title", "My pages; $HOME *"}));
    EXPECT_EQ(lines(get(dir + "results.csv")).size(), 2u * 2);  // complete before the report ran

    // A report that fails: the driver says so, names the results and fails.
    ProcessOptions failing;
    failing.dir = work;
    failing.env = {"REPORT_STATUS=3"};
    result = runProcess({work + "labelbench", "--list", rel + "list", "--results", rel + "again.csv", "--passes", "1",
                         "--report", rel + "rep2"},
                        failing);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("labelbench: the report failed (exit status 3); the results are in " + dir +
                              "again.csv\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(lines(get(work + "report.args")).size(), 6u);  // no --title
    EXPECT_EQ(lines(get(dir + "again.csv")).size(), 2u);
}

// A report that cannot start (its interpreter is missing) or is killed:
// the driver says how, names the results, which are whole, and fails.
TEST_F(Batch, ScriptReportThatCannotStartOrIsKilledIsSaidWithTheResultsKept) {
    images(1);
    const std::string report = work + "report";
    const struct {
        std::string script, said;
    } cases[] = {
        {"#!/no/such/interpreter\n", work + "report: cannot start: No such file or directory"},
        {"#!/bin/sh\nkill -9 $$\n", "the report failed (signal 9)"},
    };
    int batch = 0;
    for (const auto& c : cases) {
        put(report, c.script);
        fs::permissions(report, fs::perms::owner_all);
        const std::string results = "killed" + std::to_string(++batch) + ".csv";
        const ProcessResult result = script({"--list", rel + "list", "--results", rel + results, "--passes", "1",
                                             "--report", rel + "rep" + results});
        EXPECT_EQ(result.status, 1) << c.said;
        EXPECT_EQ(result.out, "") << c.said;
        EXPECT_EQ(result.err,
                  "labelbench: pass 1/1 done\nlabelbench: " + c.said + "; the results are in " + dir + results + "\n");
        EXPECT_EQ(lines(get(dir + results)).size(), 1u) << c.said;
    }
}

// The --report folder and the title are checked before the first run, so
// that a long batch does not end without its report: a folder that holds a
// report already, a file, a link to nothing, an input, and a title too long
// for the report's file names are refused, and nothing runs.
TEST_F(Batch, ScriptReportFolderAndTitleAreCheckedBeforeTheFirstRun) {
    images(1);
    const std::string report = work + "report";
    put(report, "#!/bin/sh\nexit 0\n");
    fs::permissions(report, fs::perms::owner_all);
    fs::create_directories(dir + "done");
    put(dir + "done/report.md", "# an earlier report\n");
    fs::create_directories(dir + "donejson");
    put(dir + "donejson/report.json", "{}\n");
    put(dir + "afile", "x\n");
    fs::remove(dir + "dangling");
    fs::create_symlink(dir + "nowhere", dir + "dangling");
    const struct {
        std::string folder, title, message;
    } cases[] = {
        {"done", "",
         dir + "done: holds a report already (report.md); give --report another folder, or remove this one first"},
        {"donejson/", "",
         dir +
             "donejson/: holds a report already (report.json); give --report another folder, or remove this one first"},
        {"afile", "", dir + "afile: a file, not a folder; give a folder for the report"},
        {"dangling", "", dir + "dangling: a link to nothing; give a folder"},
        {"list", "", dir + "list: the list, not a folder; give a folder for the report"},
        {"each_0.pbm", "", dir + "each_0.pbm: an input image, not a folder; give a folder for the report"},
        {"afile/sub", "", dir + "afile/sub: Not a directory"},
    };
    for (const auto& c : cases) {
        const ProcessResult result = script({"--list", rel + "list", "--results", rel + "refused.csv", "--passes", "1",
                                             "--report", rel + c.folder});
        EXPECT_EQ(result.status, 1) << c.folder;
        EXPECT_EQ(result.err, "labelbench: --report " + c.message + "\n") << c.folder;
        EXPECT_TRUE(ranNothing()) << c.folder;
        EXPECT_FALSE(fs::exists(dir + "refused.csv")) << c.folder;
    }
    EXPECT_EQ(get(dir + "done/report.md"), "# an earlier report\n");
    for (const size_t length : {201u, 5000u}) {
        const ProcessResult result = script({"--list", rel + "list", "--results", rel + "refused.csv", "--passes", "1",
                                             "--report", rel + "new", "--title", std::string(length, 't')});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "labelbench: --title: " + std::to_string(length) +
                                  " bytes, at most 200 (the report names its files after the title)\n");
        EXPECT_TRUE(ranNothing());
    }
    // A title of 200 bytes and a folder to be made are taken.
    const ProcessResult taken = script({"--list", rel + "list", "--results", rel + "taken.csv", "--passes", "1",
                                        "--report", rel + "new/deeper", "--title", std::string(200, 't')});
    EXPECT_EQ(taken.status, 0) << taken.err;
}

TEST_F(Batch, ScriptRefusedImageIsReportedOncePerProgram) {
    put(dir + "garbage_cut.pbm", "P1\n6 5\n010");
    put(dir + "list", rel + "garbage_cut.pbm\n");
    const ProcessResult result = script({"--list", rel + "list", "--results", rel + "results.csv", "--passes", "4"});
    // No program gave a time in the whole batch: each is named at the end.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(lines(get(dir + "results.csv")), std::vector<std::string>(4, "nan,nan,nan,nan,nan,nan,5,6,0,1"));
    std::vector<std::string> complaints;
    for (const auto& one : lines(result.err))
        if (one.rfind("labelbench: pass", 0) != 0) complaints.push_back(one);
    ASSERT_EQ(complaints.size(), 7u + 6) << result.err;
    EXPECT_EQ(complaints[0],
              "labelbench: " + kBase + rel + "garbage_cut.pbm: truncated pixel data: 30 pixels expected, 3 found");
    for (size_t k = 0; k < 6; ++k)
        EXPECT_EQ(complaints[7 + k], "labelbench: " + std::string(kPrograms[k]) + ": gave no time in the whole batch");
}

// A program that never gave a time fails the batch, in the menu too, and is
// named; one that gave a time once does not.
TEST_F(Batch, ABatchInWhichAProgramNeverGaveATimeSaysWhichAndExitsNonZero) {
    put(dir + "ms2.pbm", drawn(kOne));
    put(dir + "list", rel + "ms2.pbm\n");
    ProcessResult result = script({"--list", rel + "list", "--results", rel + "fine.csv", "--passes", "2"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err.find("gave no time"), std::string::npos) << result.err;

    result = script({"--list", rel + "list", "--results", rel + "some.csv", "--passes", "2", "--programs",
                     "Tessal,/bin/false,Varnel"});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find("labelbench: false: gave no time in the whole batch\n"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("Tessal: gave no time"), std::string::npos) << result.err;
    EXPECT_EQ(lines(get(dir + "some.csv")).size(), 1u + 2);

    // The menu's option 7 over an image no program times: its exit status
    // says so once standard input ends.
    put(dir + "exit3.pbm", drawn(kOne));
    put(dir + "bad", rel + "exit3.pbm\n");
    result = menu("7 " + rel + "bad " + rel + "bad.csv\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, kMenu + kAskBatch + kMenu);
    EXPECT_NE(result.err.find("labelbench: Mirran: gave no time in the whole batch\n"), std::string::npos)
        << result.err;
}

// The driver's own folder for the label images takes none (a file size
// limit stands for a full disk): that is the driver's failure, said once,
// with the images unchecked rather than blamed on the programs.
TEST_F(Batch, ACrossCheckFolderThatTakesNoLabelImageIsTheDriversFailure) {
    std::vector<std::string> big(60, std::string(60, '.'));
    for (size_t row = 4; row < 50; ++row) big[row].replace(4, 40, std::string(40, '#'));
    put(dir + "big1.pbm", drawn(big));
    put(dir + "big2.pbm", drawn(big));
    put(dir + "list", rel + "big1.pbm\n" + rel + "big2.pbm\n");
    ProcessOptions options;
    options.dir = work;
    options.fileSizeLimit = 4000;  // a label image of 60 x 60 takes at least 7200 bytes
    const ProcessResult result = runProcess({work + "labelbench", "--list", rel + "list", "--results", rel + "r.csv",
                                             "--passes", "1", "--programs", std::string("Varnel,") + TESSAL_PATH},
                                            options);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.err.find("disagree"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("no usable label image"), std::string::npos) << result.err;
    size_t said = 0;
    for (const auto& one : lines(result.err))
        if (one.find("the cross-check's folder") != std::string::npos) {
            ++said;
            EXPECT_NE(one.find("cannot take a label image of 7200 bytes (File too large)"), std::string::npos) << one;
        }
    EXPECT_EQ(said, 1u) << result.err;
    EXPECT_EQ(lines(get(dir + "r.csv")).size(), 1u + 2);
    EXPECT_EQ(lines(get(dir + "r.csv.check")),
              (std::vector<std::string>{"1," + std::to_string(46 * 40) + ",,unchecked," + rel + "big1.pbm",
                                        "2," + std::to_string(46 * 40) + ",,unchecked," + rel + "big2.pbm"}));
}

// ---- the cross-check against labellers whose label images are wrong

TEST_F(Batch, TheCrossCheckNamesEveryProgramThatSplitsOrCountsOtherwise) {
    put(dir + "three.pbm", drawn(kThree));
    put(dir + "one.pbm", drawn(kOne));
    put(dir + "list", rel + "three.pbm\n" + rel + "one.pbm\n");
    for (const char* name : {"Renumber", "Merger", "Splitter", "Miscount"})
        fs::create_symlink(MISFIT_PATH, work + name);
    const std::string bad = work + "bad.sh";  // prints a time and writes a label image of the wrong size
    put(bad, "#!/bin/sh\n[ $# -eq 2 ] && printf 'P2\\n2 2\\n0\\n0 0\\n0 0\\n' > " + kBase +
                 "\"$2\" && echo \"$2\" >> outputs\nprintf 1.0\n");
    fs::permissions(bad, fs::perms::owner_all);

    const ProcessResult result =
        script({"--list", rel + "list", "--results", rel + "results.csv", "--passes", "2", "--programs",
                std::string(TESSAL_PATH) + ",Renumber,Merger,Splitter,Miscount," + bad});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(get(dir + "results.csv.check"), "1,9,3,disagree Merger=1 Splitter=4 Miscount=failed bad.sh=failed," +
                                                  rel +
                                                  "three.pbm\n"
                                                  "2,4,1,disagree Splitter=2 Miscount=failed bad.sh=failed," +
                                                  rel + "one.pbm\n");
    const std::string three = "labelbench: " + rel + "three.pbm: ", one = "labelbench: " + rel + "one.pbm: ";
    std::vector<std::string> said;
    for (const auto& line : lines(result.err))
        if (line.rfind("labelbench: pass", 0) != 0) said.push_back(line);
    EXPECT_EQ(said, (std::vector<std::string>{
                        three + "Merger and Tessal disagree: they split the foreground differently (first at row 2, "
                                "column 6); Merger found 1 components, Tessal 3",
                        three + "Splitter and Tessal disagree: they split the foreground differently (first at row 6, "
                                "column 2); Splitter found 4 components, Tessal 3",
                        three + "Miscount gave no usable label image: 4 components claimed, 3 labels in use",
                        three + "bad.sh gave no usable label image: size 2x2, the image is 10x9",
                        one + "Splitter and Tessal disagree: they split the foreground differently (first at row 3, "
                              "column 4); Splitter found 2 components, Tessal 1",
                        one + "Miscount gave no usable label image: 2 components claimed, 1 labels in use",
                        one + "bad.sh gave no usable label image: size 2x2, the image is 8x6",
                    }));
    // Only the first pass checks; the label images and their folders are gone.
    EXPECT_EQ(lines(get(dir + "results.csv")).size(), 1u + 2 * 2);
    const std::vector<std::string> outputs = lines(get(work + "outputs"));
    ASSERT_EQ(outputs.size(), 2u);
    for (const std::string& output : outputs) {
        EXPECT_EQ(output.rfind(".labelbench-check-", 0), 0u) << output;
        EXPECT_FALSE(fs::exists(kBase + fs::path(output).parent_path().string())) << output;
    }
}

TEST_F(Batch, EveryBatchRecordsItsPinningAndTheLoadOfEveryPassBesideItsResults) {
    images(2);
    ProcessOptions pinned;
    pinned.dir = work;
    pinned.env = {"LABELBENCH_CPU=0"};
    const ProcessResult result = runProcess(
        {work + "labelbench", "--list", rel + "list", "--results", rel + "script.csv", "--passes", "3"}, pinned);
    ASSERT_EQ(result.status, 0) << result.err;
    expectLoadRecord(get(dir + "script.csv.context"), "0", "1", 3);

    // A count given is recorded as the labellers read it, and as given:
    // "08" and "0008" are 8. One they would refuse is refused before the
    // first run (below), so it never reaches the record's lines.
    const struct {
        const char *value, *recorded, *setting;
    } counts[] = {{"6", "6", "6"}, {"08", "8", "08"}, {"0008", "8", "0008"}};
    int run = 0;
    for (const auto& [value, recorded, setting] : counts) {
        ProcessOptions counted;
        counted.dir = work;
        counted.env = {"LABELBENCH_CPU=0", std::string("LABELBENCH_THREADS=") + value};
        const std::string name = "threads" + std::to_string(++run) + ".csv";
        ASSERT_EQ(runProcess({work + "labelbench", "--list", rel + "list", "--results", rel + name, "--passes", "1"},
                             counted)
                      .status,
                  0);
        expectLoadRecord(get(dir + name + ".context"), "0", recorded, 1);
        // The setting as given, on one line whatever it holds.
        EXPECT_NE(get(dir + name + ".context").find(std::string("\nthreads_setting=") + setting + "\n"),
                  std::string::npos)
            << get(dir + name + ".context");
    }
    const struct {
        const char* value;
        const char* shown;
    } refused[] = {{"2\nload_start=9", "2\\nload_start=9"},
                   {"00008", "00008"},
                   {"0000000008", "0000000008"},
                   {"0", "0"},
                   {"1025", "1025"},
                   {"+4", "+4"}};
    for (const auto& r : refused) {
        ProcessOptions counted;
        counted.dir = work;
        counted.env = {std::string("LABELBENCH_THREADS=") + r.value};
        for (const bool fromMenu : {false, true}) {
            const ProcessResult refusal = fromMenu ? runProcess({DRIVER_PATH},
                                                                [&] {
                                                                    ProcessOptions typed = counted;
                                                                    typed.input = "7 " + rel + "list " + rel +
                                                                                  "menu_refused.csv\n";
                                                                    return typed;
                                                                }())
                                                   : runProcess({work + "labelbench", "--list", rel + "list",
                                                                 "--results", rel + "refused.csv", "--passes", "1"},
                                                                counted);
            EXPECT_EQ(refusal.status, 1) << r.value;
            EXPECT_EQ(refusal.out, "") << r.value;
            EXPECT_EQ(refusal.err, std::string("labelbench: LABELBENCH_THREADS: \"") + r.shown +
                                       "\" is not a thread count from 1 to 1024 (at most 4 digits)\n")
                << r.value;
        }
        EXPECT_FALSE(fs::exists(dir + "refused.csv")) << r.value;
        EXPECT_FALSE(fs::exists(dir + "menu_refused.csv")) << r.value;
    }

    ASSERT_EQ(menu("7 " + rel + "list " + rel + "menu.csv").status, 0);
    expectLoadRecord(get(dir + "menu.csv.context"), "", affinityCpus(), 50);
}

// The verdict names those outside the largest group of programs that split
// the foreground alike, and every program on a tie; a label image is taken
// only from a run that counted and only when it is right for the input on
// its own.
TEST_F(Batch, TheCrossCheckNamesTheOddOnesOutAndTakesOnlyLabelImagesRightForTheInput) {
    std::vector<std::string> framed = kThree;
    framed[0][0] = '#';  // in the frame: background as the reader leaves it
    put(dir + "three.pbm", drawn(kThree));
    put(dir + "framed.pbm", drawn(framed));
    for (const char* name : {"Renumber", "Merger", "Mover", "Outrange", "Blank", "Framer", "Plain"})
        fs::create_symlink(MISFIT_PATH, work + name);
    const std::string exit3 = work + "exit3.sh";  // a right label image, then exit status 3
    put(exit3, "#!/bin/sh\n" + std::string(TESSAL_PATH) + " \"$@\"\nexit 3\n");
    fs::permissions(exit3, fs::perms::owner_all);
    const std::string tessal = TESSAL_PATH;
    const std::string three = "labelbench: " + rel + "three.pbm: ";
    const struct {
        std::string image, programs, check;
        std::vector<std::string> said;  // besides the timed runs' complaints
    } cases[] = {
        {"three",
         "Merger," + tessal + ",Renumber,Plain",
         "3,disagree Merger=1",
         {three + "Merger and Tessal disagree: they split the foreground differently (first at row 2, column 6); "
                  "Merger found 1 components, Tessal 3"}},
        {"three",
         "Merger," + tessal,
         ",disagree Merger=1 Tessal=3",
         {three + "no majority among the label images: Merger | Tessal",
          three + "Tessal and Merger disagree: they split the foreground differently (first at row 2, column 6); "
                  "Tessal found 3 components, Merger 1"}},
        {"three",
         "Varnel,Dorvik," + tessal + ",Renumber",
         ",disagree Varnel=1 Dorvik=1 Tessal=3 Renumber=3",
         {three + "no majority among the label images: Varnel,Dorvik | Tessal,Renumber",
          three + "Tessal and Varnel disagree: they split the foreground differently (first at row 2, column 6); "
                  "Tessal found 3 components, Varnel 1",
          three + "Renumber and Varnel disagree: they split the foreground differently (first at row 2, column 6); "
                  "Renumber found 3 components, Varnel 1"}},
        // As many components, each label image right on its own: only the
        // partitions tell them apart.
        {"three",
         tessal + ",Mover,Renumber",
         "3,disagree Mover=3",
         {three + "Mover and Tessal disagree: they split the foreground differently (first at row 6, column 2)"}},
        {"three",
         tessal + "," + exit3 + ",Renumber",
         "3,disagree exit3.sh=failed",
         {"labelbench: exit3.sh: gave no time in the whole batch"}},
        {"three",
         tessal + ",Blank,Renumber",
         "3,disagree Blank=failed",
         {three + "Blank gave no usable label image: label 0 on foreground at row 2, column 2"}},
        {"three",
         tessal + ",Outrange,Renumber",
         "3,disagree Outrange=failed",
         {three + "Outrange gave no usable label image: label 4 at row 6, column 2 is above its count of 3 "
                  "components"}},
        {"framed",
         tessal + ",Framer,Renumber",
         "3,disagree Framer=failed",
         {"labelbench: " + rel +
          "framed.pbm: Framer gave no usable label image: label 1 on background at row 0, "
          "column 0, inside the two-pixel frame along the border, which is background by "
          "contract"}},
        {"framed", tessal + ",Renumber,Plain", "3,agree", {}},
    };
    for (const auto& c : cases) {
        put(dir + "list", rel + c.image + ".pbm\n");
        fs::remove(dir + "results.csv");
        fs::remove(dir + "results.csv.check");
        const ProcessResult result = script({"--list", rel + "list", "--results", rel + "results.csv", "--passes", "1",
                                             "--programs", c.programs});
        // A program that never gave a time fails the batch.
        const bool timeless = std::any_of(c.said.begin(), c.said.end(), [](const std::string& line) {
            return line.find("gave no time in the whole batch") != std::string::npos;
        });
        EXPECT_EQ(result.status, timeless ? 1 : 0) << result.err;
        const std::string count = c.image == "framed" ? "10" : "9";  // the file's 1s, frame included
        EXPECT_EQ(get(dir + "results.csv.check"), "1," + count + "," + c.check + "," + rel + c.image + ".pbm\n")
            << c.programs;
        std::vector<std::string> said;
        for (const auto& line : lines(result.err))
            if (line.rfind("labelbench: pass", 0) != 0 && line.find("exit status 3") == std::string::npos)
                said.push_back(line);
        EXPECT_EQ(said, c.said) << c.programs;
    }
}

// A signal that ends the driver during the cross-check ends the running
// program's group and removes the private folder with whatever the program
// left in it, under the scriptable batch and the menu alike.
TEST_F(Batch, ASignalDuringTheCrossCheckRemovesItsFolderWithWhatTheProgramLeftInIt) {
    put(dir + "termcheck.pbm", drawn(kOne));
    put(dir + "list", rel + "termcheck.pbm\n");
    const struct {
        std::vector<std::string> args;
        std::string input;
    } cases[] = {
        {{work + "labelbench", "--list", rel + "list", "--results", rel + "script.csv", "--passes", "1", "--programs",
          "Tessal"},
         ""},
        {{DRIVER_PATH}, "7 " + rel + "list " + rel + "menu.csv\n"},
    };
    for (const auto& c : cases) {
        fs::remove(work + "calls.log");
        ProcessOptions options;
        options.dir = work;
        options.input = c.input;
        const ProcessResult result = runProcess(c.args, options);
        // The driver has to die of the signal itself and not exit with a status after cleaning up,
        // so its caller can see what ended it.
        EXPECT_EQ(result.signal, SIGTERM) << c.args[0];
        std::vector<Call> checks;
        for (const Call& call : calls())
            if (call.size() == 3) checks.push_back(call);
        // The label image's name is the third word of a check run, and the private folder can be
        // found only through it. Exactly one such run shows that the signal came during the first
        // program's check.
        ASSERT_EQ(checks.size(), 1u) << c.args[0];
        const fs::path folder = fs::path(kBase + checks[0][2]).parent_path();
        EXPECT_EQ(folder.filename().string().rfind(".labelbench-check-", 0), 0u) << folder;
        EXPECT_FALSE(fs::exists(folder)) << folder;
    }
}

// A program still running at its time limit gets SIGTERM, time to remove
// its temporary file, then SIGKILL with its group if it ignores SIGTERM.
TEST_F(Batch, AProgramAtItsTimeLimitGetsSigtermAndAGraceBeforeSigkill) {
    for (const std::string image : {"hangterm", "hangdeaf"}) {
        put(dir + image + ".pbm", drawn(kOne));
        put(dir + "list", rel + image + ".pbm\n");
        ProcessOptions options;
        options.dir = work;
        options.env = {"LABELBENCH_TIMEOUT=0.5"};
        const auto start = std::chrono::steady_clock::now();
        const ProcessResult result = runProcess({work + "labelbench", "--list", rel + "list", "--results",
                                                 rel + image + ".csv", "--passes", "1", "--programs", "Tessal"},
                                                options);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(result.status, 1) << result.err;  // its one program never gave a time
        EXPECT_NE(
            result.err.find("labelbench: Tessal: " + rel + image +
                            ".pbm: still running at the run time limit of 0.5 s; killed with its process group\n"),
            std::string::npos)
            << result.err;
        EXPECT_NE(result.err.find("labelbench: Tessal: gave no time in the whole batch\n"), std::string::npos)
            << result.err;
        EXPECT_EQ(get(dir + image + ".csv"), "# programs: Tessal\nnan,6,8,4,1\n");
        EXPECT_FALSE(fs::exists(work + "hangterm.tmp")) << image;
        EXPECT_LT(seconds, 20.0) << image;  // it sleeps 30 s
    }
}

// ---- a driver stopped or killed: its running program goes with it

// The driver started in a process group of its own, its outputs in files of
// the work folder; the test waits on it itself.
pid_t startDriver(const std::string& work, const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    setpgid(0, 0);
    if (chdir(work.c_str()) != 0) _exit(126);
    const int out = open("driver.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("driver.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT}) signal(sig, SIG_DFL);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// Polls `done` every 10 ms for up to `seconds`; true once it holds.
template <typename Done>
bool within(double seconds, Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The state letter of a process (R, S, T, Z...), or '-' when it is gone.
char processState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return '-';
    const size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '-' : text[close + 2];
}

// The waiting fake's process id, once it has written it.
pid_t waitingProgram(const std::string& work) {
    pid_t program = 0;
    within(10, [&] {
        std::ifstream in(work + "waiting.pid");
        return bool(in >> program);
    });
    return program;
}

// ^Z stops the driver, and the driver stops its running program's group,
// which the terminal's signal does not reach; both go on together.
TEST_F(Batch, AStoppedDriverStopsItsProgramAndContinuesItWhenContinued) {
    put(dir + "pidwait.pbm", drawn(kOne));
    put(dir + "list", rel + "pidwait.pbm\n");
    const pid_t driver = startDriver(work, {work + "labelbench", "--list", rel + "list", "--results", rel + "r.csv",
                                            "--passes", "1", "--programs", "Tessal"});
    ASSERT_GT(driver, 0);
    const pid_t program = waitingProgram(work);
    ASSERT_GT(program, 0) << "the program never started";
    kill(driver, SIGTSTP);
    int status = 0;
    EXPECT_TRUE(within(10, [&] { return waitpid(driver, &status, WNOHANG | WUNTRACED) == driver; }))
        << "the driver did not stop";
    EXPECT_TRUE(WIFSTOPPED(status));
    EXPECT_TRUE(within(5, [&] { return processState(program) == 'T'; }))
        << "the program runs on while the driver is stopped: " << processState(program);
    kill(driver, SIGCONT);
    EXPECT_TRUE(within(5, [&] {
        const char state = processState(program);
        return state != 'T' && state != 't';
    })) << "the program stays stopped";
    put(work + "go", "");
    bool ended = within(20, [&] { return waitpid(driver, &status, WNOHANG) == driver; });
    if (!ended) {
        kill(-driver, SIGKILL);
        waitpid(driver, &status, 0);
    }
    ASSERT_TRUE(ended) << "the driver did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << get(work + "driver.err");
    EXPECT_EQ(get(dir + "r.csv"), "# programs: Tessal\n1.000000,6,8,4,1\n");
}

// A driver killed outright takes its running program with it, and the next
// batch removes the cross-check folder it left; a folder whose owner lives,
// whose lock is held, or that is named otherwise stays.
TEST_F(Batch, AKilledDriversProgramEndsAndItsFolderIsRemovedByTheNextBatch) {
    put(dir + "checkwait.pbm", drawn(kOne));
    put(dir + "list", rel + "checkwait.pbm\n");
    const std::vector<std::string> args = {work + "labelbench", "--list", rel + "list", "--results", rel + "r.csv",
                                           "--passes",          "1",      "--programs", "Tessal"};
    const pid_t driver = startDriver(work, args);
    ASSERT_GT(driver, 0);
    const pid_t program = waitingProgram(work);
    ASSERT_GT(program, 0) << "the program never started";
    // Its folder: the one the program's label image went into.
    std::string left;
    for (const Call& call : calls())
        if (call.size() == 3) left = kBase + call[2].substr(0, call[2].find('/'));
    ASSERT_FALSE(left.empty());
    const std::string owned = ".labelbench-check-" + std::to_string(driver) + "-";  // then mkdtemp's six
    EXPECT_EQ(fs::path(left).filename().string().rfind(owned, 0), 0u) << left;
    EXPECT_EQ(fs::path(left).filename().string().size(), owned.size() + 6) << left;
    kill(driver, SIGKILL);
    int status = 0;
    waitpid(driver, &status, 0);
    const bool gone = within(5, [&] {
        const char state = processState(program);
        return state == '-' || state == 'Z';
    });
    put(work + "go", "");  // a program left running ends
    EXPECT_TRUE(gone) << "the program outlived the driver";
    // The folder is left now; a batch of another test running meanwhile may
    // remove it before the one below does.

    // Other folders: the test's own (alive), a dead owner's that a lock
    // holds, and an older driver's name without an owner.
    pid_t dead = fork();
    if (dead == 0) _exit(0);
    waitpid(dead, &status, 0);
    const std::string alive = kBase + ".labelbench-check-" + std::to_string(getpid()) + "-aliveX";
    const std::string locked = kBase + ".labelbench-check-" + std::to_string(dead) + "-lockdX";
    const std::string older = kBase + ".labelbench-check-olderX";
    for (const std::string& folder : {alive, locked, older}) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        put(folder + "/0.pgm", "P2\n");
    }
    const int lock = open(locked.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);

    put(dir + "list", "");
    const ProcessResult next = script({"--list", rel + "list", "--results", rel + "next.csv", "--passes", "1"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_FALSE(fs::exists(left)) << left;
    for (const std::string& folder : {alive, locked, older}) {
        EXPECT_TRUE(fs::exists(folder + "/0.pgm")) << folder;
        fs::remove_all(folder);
    }
    close(lock);
}

// A batch holds a lock on its results file from its first look at it to its
// end: a second batch on the file waits, says so, and then sees what the
// first one wrote (here a header of other programs, which it refuses)
// instead of writing its own header or lines beside it.
TEST_F(Batch, ASecondBatchOnTheSameResultsFileWaitsForTheFirst) {
    images(1);
    const struct {
        std::vector<std::string> args;
        std::string input, refusal;  // refusal: on standard error for the script, standard output for the menu
    } cases[] = {
        {{work + "labelbench", "--list", rel + "list", "--results", rel + "script.csv", "--passes", "1", "--programs",
          "Tessal", "--append"},
         "",
         "labelbench: " + kBase + rel + "script.csv: holds results of other programs (Varnel,Dorvik)\n"},
        {{DRIVER_PATH},
         "7 " + rel + "list " + rel + "menu.csv\n",
         "Arquivo de saida " + kBase + rel + "menu.csv tem tempos de outros programas (Varnel,Dorvik)\n\n"},
    };
    for (const auto& c : cases) {
        const std::string path = dir + (c.input.empty() ? "script.csv" : "menu.csv");
        fs::remove(work + "calls.log");
        // The first batch, as far as the lock goes: it holds a new, empty file.
        const int first = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        ASSERT_GE(first, 0);
        ASSERT_EQ(flock(first, LOCK_EX), 0);
        struct stat info;
        ASSERT_EQ(fstat(first, &info), 0);
        ProcessResult second;
        std::thread running([&] {
            ProcessOptions options;
            options.dir = work;
            options.input = c.input;
            second = runProcess(c.args, options);
        });
        // /proc/locks shows a blocked request as "-> FLOCK ... MAJOR:MINOR:INODE".
        std::ostringstream inode;
        inode << ':' << info.st_ino << ' ';
        bool waiting = false;
        for (int tries = 0; tries < 1000 && !waiting; ++tries) {
            for (const std::string& line : lines(get("/proc/locks")))
                if (line.find("-> FLOCK") != std::string::npos && line.find(inode.str()) != std::string::npos)
                    waiting = true;
            if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const std::string header = "# programs: Varnel,Dorvik\n";
        EXPECT_EQ(write(first, header.data(), header.size()), ssize_t(header.size()));
        close(first);
        running.join();
        EXPECT_TRUE(waiting) << "the second batch did not wait for the lock";
        EXPECT_NE(second.err.find("labelbench: " + kBase + rel + path.substr(dir.size()) +
                                  ": another batch is writing it; waiting for it to end\n"),
                  std::string::npos)
            << second.err;
        EXPECT_NE((c.input.empty() ? second.err : second.out).find(c.refusal), std::string::npos)
            << second.out << second.err;
        EXPECT_EQ(get(path), header);
        EXPECT_TRUE(ranNothing());
    }
}

// The lock is exclusive: while a batch runs, not even a shared lock can be
// taken on its results file, so that no batch can share it with another. A
// program of the batch tries one at each of its runs; in the last case the
// batch first waits for the lock, held by the test as another batch would.
TEST_F(Batch, WhileABatchRunsNoOtherLockCanBeTakenOnItsResultsFile) {
    images(1);
    const std::string probe = work + "probe.sh";
    const struct {
        std::vector<std::string> args;
        std::string input, results;
        bool waits;
    } cases[] = {
        {{work + "labelbench", "--list", rel + "list", "--results", rel + "script.csv", "--passes", "1", "--programs",
          "Tessal," + probe},
         "",
         "script.csv",
         false},
        {{DRIVER_PATH}, "7 " + rel + "list " + rel + "menu.csv\n", "menu.csv", false},
        {{work + "labelbench", "--list", rel + "list", "--results", rel + "waited.csv", "--passes", "1", "--programs",
          "Tessal," + probe},
         "",
         "waited.csv",
         true},
    };
    fs::remove(work + "Mirran");
    fs::create_symlink(probe, work + "Mirran");  // the menu's sixth program
    for (const auto& c : cases) {
        const std::string log = work + "locks.log", results = dir + c.results;
        fs::remove(log);
        put(probe, "#!/bin/sh\nif flock -n -s '" + results + "' true; then echo free; else echo held; fi >> '" + log +
                       "'\nprintf 1.0\n");
        fs::permissions(probe, fs::perms::owner_all);
        int first = -1;
        struct stat info {};
        if (c.waits) {
            first = open(results.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            ASSERT_GE(first, 0);
            ASSERT_EQ(flock(first, LOCK_EX), 0);
            ASSERT_EQ(fstat(first, &info), 0);
        }
        ProcessResult result;
        std::thread running([&] {
            ProcessOptions options;
            options.dir = work;
            options.input = c.input;
            options.signalAfterMs = 20000;
            result = runProcess(c.args, options);
        });
        if (c.waits) {
            // Let go once the batch waits: /proc/locks shows its request as
            // "-> FLOCK ... MAJOR:MINOR:INODE".
            std::ostringstream inode;
            inode << ':' << info.st_ino << ' ';
            bool waiting = false;
            for (int tries = 0; tries < 1000 && !waiting; ++tries) {
                for (const std::string& line : lines(get("/proc/locks")))
                    waiting = waiting || (line.find("-> FLOCK") != std::string::npos &&
                                          line.find(inode.str()) != std::string::npos);
                if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            close(first);
            EXPECT_TRUE(waiting) << "the batch did not wait for the lock";
        }
        running.join();
        ASSERT_FALSE(result.signalled) << c.results << ": the batch had not ended after 20 s";
        EXPECT_EQ(result.status, 0) << result.err;
        const std::vector<std::string> tries = lines(get(log));
        EXPECT_FALSE(tries.empty()) << c.results << ": the probe never ran";
        EXPECT_EQ(std::count(tries.begin(), tries.end(), "held"), std::ptrdiff_t(tries.size()))
            << c.results << ": a shared lock was taken while the batch ran";
    }
}

// An image name from the list reaches standard error with its control
// characters shown as escapes, in the driver's words and in a program's.
TEST_F(Batch, ImageNamesInWarningsShowControlCharactersAsEscapes) {
    const std::string name = "bad\x1b[2J.pbm";
    // The content is no image, so there is something to complain about and the name has to appear
    // in the messages.
    put(dir + name, "junk");
    put(dir + "list", rel + name + "\n");
    const ProcessResult result =
        script({"--list", rel + "list", "--results", rel + "results.csv", "--passes", "1", "--programs", "Tessal"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("labelbench: " + kBase + rel + "bad\\e[2J.pbm: no image size in the header\n"),
              std::string::npos)
        << result.err;
}

// What the driver writes on standard error holds no control character of a
// name or a setting raw, the status line included; only its own erasing
// sequence is raw. A --report folder that would break the one line of
// standard output is refused.
TEST_F(Batch, NamesAndSettingsReachTheTerminalWithTheirControlCharactersAsEscapes) {
    // Standard error with the status line's own "\r\e[K" taken out.
    const auto raw = [](std::string err) {
        for (size_t at; (at = err.find("\r\x1b[K")) != std::string::npos;) err.erase(at, 4);
        return std::any_of(err.begin(), err.end(), [](char c) { return (unsigned char)c < 0x20 && c != '\n'; });
    };
    const std::string list = "l\x1b]0;T\x07\x1b[2J.txt";
    images(1);
    put(dir + list, get(dir + "list"));
    const std::string image = "\x1b[31m.pbm";
    put(dir + image, drawn(kOne));
    fs::remove(work + "Tessal");  // option 3 then cannot start it
    const struct {
        std::string input;
        std::vector<std::string> env;
        std::string said;  // a line standard error holds
        int status;
    } cases[] = {
        // Tessal cannot start: the batch of option 7 ends with status 1 for it.
        {"7 " + rel + list + " " + rel + "r.csv\n", {}, "pass 1/50  " + rel + "l\\e]0;T\\x07\\e[2J.txt  image 1", 1},
        {"3 " + rel + image + " " + rel + "out.pgm\n",
         {},
         "labelbench: Tessal: " + rel + "\\e[31m.pbm: cannot start ./Tessal: No such file or directory\n",
         0},
        {"", {"LABELBENCH_CPU=1\x1b[2J"}, "labelbench: LABELBENCH_CPU: \"1\\e[2J\" is not a CPU number\n", 1},
        {"",
         {"LABELBENCH_TIMEOUT=\x1b]0;T\x07"},
         "labelbench: LABELBENCH_TIMEOUT: \"\\e]0;T\\x07\" is not a time limit: give seconds above 0, up to 1e+06\n",
         1},
    };
    for (const auto& c : cases) {
        ProcessOptions options;
        options.dir = work;
        options.input = c.input;
        options.env = c.env;
        options.errOnTerminal = true;
        const ProcessResult result = runProcess({DRIVER_PATH}, options);
        EXPECT_EQ(result.status, c.status) << c.said;
        EXPECT_FALSE(raw(result.err)) << result.err;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << c.said << " not in: " << result.err;
    }

    ProcessResult result =
        script({"--list", rel + "list", "--results", rel + "s.csv", "--passes", "1", "--report", rel + "rep\nort"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "labelbench: --report: '" + rel + "rep\\nort': a folder name with control characters\n");
    EXPECT_FALSE(fs::exists(dir + "s.csv"));
}

// A list may name an image "--help": the driver passes it on as it is, and
// the labeller labels the file, since BASE_DIR holds one of that name.
TEST_F(Batch, AnImageNamedHelpIsLabelledLikeAnyOther) {
    put(kBase + "--help", drawn(kThree));
    put(dir + "list", "--help\n");
    const ProcessResult result = script({"--list", rel + "list", "--results", rel + "r.csv", "--passes", "2",
                                         "--programs", std::string(TESSAL_PATH)});
    EXPECT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> got = lines(get(dir + "r.csv"));
    ASSERT_EQ(got.size(), 3u);
    for (size_t k = 1; k < got.size(); ++k) EXPECT_EQ(got[k].find("nan"), std::string::npos) << got[k];
    EXPECT_EQ(get(dir + "r.csv.check"), "1,9,3,agree,\"'--help\"\n");  // a dash guarded, as in a spreadsheet
    fs::remove(kBase + "--help");
}

// The cross-check's side file is a CSV file: a name a spreadsheet would
// take for a formula, or one with a comma, a quote or a control character,
// is quoted, guarded and escaped; a plain one stays as it is.
TEST_F(Batch, TheCrossCheckFileQuotesNamesThatASpreadsheetWouldRun) {
    const std::vector<std::pair<std::string, std::string>> names = {
        {"=1+2_" + rel.substr(0, rel.size() - 1) + ".pbm", "\"'=1+2_" + rel.substr(0, rel.size() - 1) + ".pbm\""},
        {"-x_" + rel.substr(0, rel.size() - 1) + ".pbm", "\"'-x_" + rel.substr(0, rel.size() - 1) + ".pbm\""},
        {"@a_" + rel.substr(0, rel.size() - 1) + ".pbm", "\"'@a_" + rel.substr(0, rel.size() - 1) + ".pbm\""},
        {rel + "+in.pbm", rel + "+in.pbm"},
        {rel + "a,\"b\".pbm", "\"" + rel + "a,\"\"b\"\".pbm\""},
        {rel + "bad\x1b[2J.pbm", "\"" + rel + "bad\\e[2J.pbm\""},
    };
    std::string list;
    for (const auto& [name, field] : names) {
        put(kBase + name, drawn(kOne));
        list += name + "\n";
    }
    put(dir + "list", list);
    const ProcessResult result =
        script({"--list", rel + "list", "--results", rel + "r.csv", "--passes", "1", "--programs", "Tessal,Varnel"});
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> expected;
    for (size_t k = 0; k < names.size(); ++k)
        expected.push_back(std::to_string(k + 1) + ",4,1,agree," + names[k].second);
    EXPECT_EQ(lines(get(dir + "r.csv.check")), expected);
    for (const auto& [name, field] : names) fs::remove(kBase + name);
}

// A program that changes its input image is named once, its run and every
// later one on the image give no time, the image keeps the facts it had
// (one image in the results, not two), the cross-check says so, and the
// change is recorded beside the results; the other image goes on as before.
TEST_F(Batch, AProgramThatChangesItsInputIsNamedAndTheImagesLaterTimesAreNotTaken) {
    // Quelto turns a pixel on, or removes the image.
    for (const std::string image : {"mutate", "vanish"}) {
        fs::remove(work + "calls.log");
        for (const char* beside : {"results.csv", "results.csv.check", "results.csv.context"}) fs::remove(dir + beside);
        put(dir + image + ".pbm", drawn(kOne));
        put(dir + "plain.pbm", drawn(kThree));
        put(dir + "list", rel + image + ".pbm\n" + rel + "plain.pbm\n");
        const ProcessResult result =
            script({"--list", rel + "list", "--results", rel + "results.csv", "--passes", "3"});
        EXPECT_EQ(result.status, 0) << result.err;
        const std::string named = "labelbench: Quelto: " + rel + image +
                                  ".pbm: changed its input image; no later time "
                                  "of the image is taken\n";
        EXPECT_NE(result.err.find(named), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find(named), result.err.rfind(named)) << result.err;
        EXPECT_EQ(result.err.find("changed during the batch"), std::string::npos) << result.err;

        const std::vector<std::string> lines_ = lines(get(dir + "results.csv"));
        ASSERT_EQ(lines_.size(), 6u);
        const std::string plain = "1.000000,1.000000,1.000000,1.000000,1.000000,1.000000,9,10,9,2";
        // In the first pass the programs before Quelto timed the image as it was.
        std::vector<std::string> first;
        std::stringstream fields(lines_[0]);
        for (std::string field; std::getline(fields, field, ',');) first.push_back(field);
        ASSERT_EQ(first.size(), 10u);
        EXPECT_EQ(first[4], "nan");
        EXPECT_EQ(lines_[0].substr(lines_[0].size() - 8), ",6,8,4,1");
        std::vector<Call> onImage;
        for (const Call& call : timedCalls())
            if (call[1] == rel + image + ".pbm") onImage.push_back(call);
        size_t before = 0;
        while (before < onImage.size() && onImage[before][0].find("Quelto") == std::string::npos) ++before;
        EXPECT_EQ(onImage.size(), before + 1) << "no program runs on the image after Quelto changed it";
        EXPECT_EQ(size_t(std::count(first.begin(), first.begin() + 6, "1.000000")), before);
        EXPECT_EQ(lines_[1], plain);
        for (const size_t k : {2u, 4u}) EXPECT_EQ(lines_[k], "nan,nan,nan,nan,nan,nan,6,8,4,1") << k;
        for (const size_t k : {3u, 5u}) EXPECT_EQ(lines_[k], plain) << k;

        EXPECT_EQ(get(dir + "results.csv.check"),
                  "1,4,,disagree Quelto=changed," + rel + image + ".pbm\n2,9,1,agree," + rel + "plain.pbm\n");
        EXPECT_NE(get(dir + "results.csv.context").find("\nchanged_image.1=Quelto " + rel + image + ".pbm\n"),
                  std::string::npos)
            << get(dir + "results.csv.context");
    }
}

TEST_F(Batch, AFifoAtTheLabelImagesNameIsRefusedWithoutBlocking) {
    put(dir + "three.pbm", drawn(kThree));
    put(dir + "list", rel + "three.pbm\n");
    const std::string fifo = work + "fifo.sh";  // leaves a FIFO where its label image should be
    put(fifo, "#!/bin/sh\n[ $# -eq 2 ] && mkfifo " + kBase + "\"$2\"\nprintf 1.0\n");
    fs::permissions(fifo, fs::perms::owner_all);
    ProcessOptions options;
    options.dir = work;
    options.signalAfterMs = 10000;  // a driver blocked on the FIFO never ends by itself
    const ProcessResult result =
        runProcess({work + "labelbench", "--list", rel + "list", "--results", rel + "results.csv", "--passes", "1",
                    "--programs", std::string(TESSAL_PATH) + "," + fifo},
                   options);
    ASSERT_FALSE(result.signalled) << "the batch had not ended after 10 s: blocked on the FIFO?";
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(get(dir + "results.csv.check"), "1,9,3,disagree fifo.sh=failed," + rel + "three.pbm\n");
    EXPECT_NE(result.err.find("labelbench: " + rel +
                              "three.pbm: fifo.sh gave no usable label image: not a regular "
                              "file at the label image's name\n"),
              std::string::npos)
        << result.err;
}

TEST_F(Batch, TheMenusBatchCrossChecksTooAndKeepsStandardOutput) {
    put(dir + "three.pbm", drawn(kThree));
    put(dir + "list", rel + "three.pbm\n");
    fs::remove(work + "Quelto");
    fs::create_symlink(MISFIT_PATH, work + "Merger");
    fs::create_symlink(work + "Merger", work + "Quelto");  // started as Quelto: keeps Mirran's labels
    fs::remove(work + "Dorvik");
    fs::create_symlink(MISFIT_PATH, work + "Dorvik");
    for (const char* tessal : {"Varnel", "Mirran"}) {
        fs::remove(work + tessal);
        fs::create_symlink(TESSAL_PATH, work + tessal);
    }
    const ProcessResult result = menu("7 " + rel + "list " + rel + "results.csv");
    EXPECT_EQ(result.out, kMenu + kAskBatch + kMenu);
    // The two stand-ins left put all foreground in one component.
    EXPECT_EQ(get(dir + "results.csv.check"), "1,9,3,disagree sTessal=1 Tessal=1," + rel + "three.pbm\n");
    EXPECT_NE(result.err.find("labelbench: " + rel +
                              "three.pbm: sTessal and Varnel disagree: they split the foreground "
                              "differently (first at row 2, column 6); sTessal found 1 components, Varnel 3\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(lines(get(dir + "results.csv")).size(), 50u);
}

// Two batches of one list under two titles, a stand-in for Tessal printing
// Tessal's time in the first and its time x 1.10 in the second: the real
// report compares them as one data set, the stand-in slower in B by about
// 10%.
TEST_F(Batch, TwoBatchesOfAStandInTenPercentSlowerCompareAsSuch) {
    fs::copy_file(REPORT_PATH, work + "report");
    fs::create_symlink(FAKE_PATH, work + "Standin");
    std::string list;
    for (int k = 0; k < 4; ++k) {
        const std::string name = "steady" + std::to_string(k + 2) + "_" + std::to_string(k) + ".pbm";
        put(dir + name, drawn(k % 2 ? kOne : kThree));
        list += rel + name + "\n";
    }
    put(dir + "list", list);
    for (const char* side : {"a", "b"}) {
        ProcessOptions options;
        options.dir = work;
        if (side[0] == 'b') options.env = {"FAKE_SCALE_Standin=1.10"};
        const ProcessResult run =
            runProcess({work + "labelbench", "--list", rel + "list", "--results", rel + side + ".csv", "--passes", "20",
                        "--programs", "Tessal,Standin", "--report", rel + side, "--title",
                        side[0] == 'a' ? "Pages" : "Pages again"},
                       options);
        ASSERT_EQ(run.status, 0) << run.err;
    }
    ProcessOptions options;
    options.dir = work;
    const ProcessResult compared = runProcess(
        {work + "report", "--compare", dir + "a/report.json", dir + "b/report.json", "--out", dir + "cmp"}, options);
    ASSERT_EQ(compared.status, 0) << compared.err;
    EXPECT_NE(compared.out.find("## Pages\n\nTitled Pages again in B. The same images in both"), std::string::npos)
        << compared.out;
    const size_t row = compared.out.find("\n| Standin | ");
    ASSERT_NE(row, std::string::npos) << compared.out;
    const std::string line = compared.out.substr(row + 1, compared.out.find('\n', row + 1) - row - 1);
    const std::string words = "| slower in B by about ";
    const size_t at = line.find(words);
    ASSERT_NE(at, std::string::npos) << line;
    const double percent = std::strtod(line.c_str() + at + words.size(), nullptr);
    EXPECT_GE(percent, 8.0) << line;
    EXPECT_LE(percent, 12.0) << line;
}

}  // namespace
