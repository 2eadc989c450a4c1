// The report with hostile names: titles, folder and image names that try to
// run commands in gnuplot, add Markdown or reach the terminal raw, and
// output paths that are its own inputs.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/data_tools/report_fixture.h"
#include "tests/data_tools/test_dir.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

// Starts the report program as a child process on small files written into a test folder, then
// compares its exit status, both output streams and the files it leaves. The batch below serves
// most of the tests: two 8 by 8 images, with Tessal at 2 and 4 ms and own at 1 and 2 ms. The
// gnuplot tests plant a command that would create a marker file, so a marker on disk is the sign
// that a name was run. The last two tests look at what stays on disk when a run is refused or a
// write fails.
const char* const kResults = "# programs: Tessal,own\n2.0,1.0,8,8,10,1\n4.0,2.0,8,8,20,2\n";

bool hasControl(const std::string& text) {
    // The cast matters: where char is signed, the bytes of the report's "×" are negative and would
    // pass for values below 0x20. The line feed is the one control byte let through; a tab or a
    // carriage return counts.
    for (const char c : text)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7f) return true;
    return false;
}

TEST(ReportNames, NoTitleOrFolderNameRunsAnythingInGnuplot) {
    const std::string dir = testDir();
    const std::string mark = dir + "ran";
    const std::string command = "system \"touch " + mark + "\"";
    // An empty title or outFolder means that the option is not passed and the program picks its
    // default. The line breaks would put the command on a line of its own in the gnuplot script;
    // the last case has no such command and has to leave both charts drawn.
    const struct {
        std::string title, resultsFolder, outFolder;
    } cases[] = {
        {"Mine\n" + command + "\n", "plain", ""}, {"Mine\r\n" + command + "\r\n# ", "plain", ""},
        {"", "in\n" + command + "\n", ""},        {"", "plain", "out\n" + command + "\n'"},
        {"it's `date` @x", "plain", ""},
    };
    for (const auto& c : cases) {
        // A marker left by one case would fail those after it, since the loop goes on after a
        // failed EXPECT.
        fs::remove(mark);
        const std::string folder = dir + c.resultsFolder + "/";
        fs::remove_all(folder);
        fs::create_directories(folder);
        writeText(folder + "mine.txt", kResults);
        writeText(folder + "mine.list", "a.pbm b.pbm\n");
        std::vector<std::string> argv = {REPORT_PATH, "--results",          folder + "mine.txt",
                                         "--list",    folder + "mine.list", "--no-floor"};
        if (!c.title.empty()) argv.insert(argv.end(), {"--title", c.title});
        // Without --out the report goes beside the results file, into a folder named after it:
        // mine.txt gives mine-report/.
        const std::string out = c.outFolder.empty() ? folder + "mine-report/" : dir + c.outFolder + "/";
        if (!c.outFolder.empty()) argv.insert(argv.end(), {"--out", out});
        const ProcessResult run = runProcess(argv);
        EXPECT_EQ(run.status, 0) << c.title << c.resultsFolder << c.outFolder << ": " << run.err;
        EXPECT_FALSE(fs::exists(mark)) << c.title << c.resultsFolder << c.outFolder;
        // The charts, the bars and the verdicts, are drawn all the same, the
        // title shown in both, not run.
        size_t charts = 0;
        for (const auto& entry : fs::directory_iterator(out)) charts += entry.path().extension() == ".png";
        EXPECT_EQ(charts, 2u) << c.title << c.resultsFolder << c.outFolder;
        // The command's text may stand inside a quoted string of the script; at the start of a
        // line gnuplot would take it as a statement.
        EXPECT_EQ(read_file(out + "charts.gp").find("\n" + command), std::string::npos) << read_file(out + "charts.gp");
        // The fourth case's output folder lies outside `folder`, so clearing `folder` would not
        // remove it.
        fs::remove_all(out);
    }
}

// A program's name is a key title in every line chart: the random images'
// time per pixel against density and against size, and the threads'
// speed-ups. One that would end its quoted string runs nothing there either.
TEST(ReportNames, NoProgramNameRunsAnythingInGnuplot) {
    const std::string base = testDir() + "base/";
    fs::create_directories(base + "images");
    const std::string mark = base + "ran";
    // In a single-quoted gnuplot string the name's first quote would end the string, the dots
    // would join on the result of system(), and the last quote would open a string again, which
    // keeps the line valid and runs the command. The name holds no comma, since commas part the
    // names in this header.
    const std::string header = "# programs: Tessal,x' . system('touch " + mark + "') . '\n";
    writeText(base + "images/artificial256_8192.txt",
              "images/artificial/random_64_0.1.pbm images/artificial/random_64_0.5.pbm "
              "images/artificial/random_128_0.1.pbm images/artificial/random_128_0.5.pbm\n");
    // Two sizes at two densities each, so that a line over density and one over size both have two
    // points: 410 / 4096 and 1638 / 16384 are about 0.1, 2048 / 4096 and 8192 / 16384 are 0.5.
    writeText(base + "resultadosArt.txt",
              header + "2.0,1.0,64,64,410,1\n4.0,2.0,64,64,2048,2\n9.0,4.0,128,128,1638,3\n8.0,4.0,128,128,8192,4\n");
    writeText(base + "images/threads.txt", "images/r.pbm images/p.pbm\n");
    for (const char* threads : {"1", "2"})
        writeText(base + "resultadosThreads_" + threads + ".txt", header + "8.0,8.0,10,10,50,1\n2.0,2.0,12,10,60,2\n");
    const ProcessResult run = runProcess({REPORT_PATH, base});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(fs::exists(mark)) << read_file(base + "report/charts.gp");
    // The missing marker proves something only if gnuplot was given these names, which the three
    // drawn charts show.
    for (const char* chart : {"artificial_density.png", "artificial_size.png", "threads.png"})
        EXPECT_TRUE(fs::exists(base + "report/" + chart)) << chart << " not drawn";
}

// A list's name is a code span in the context table, whose '|' is escaped
// all the same: otherwise it would end the cell and give the row one too many.
TEST(ReportNames, APipeInAListsNameStaysInsideItsTableCell) {
    const std::string dir = testDir();
    writeText(dir + "mine.txt", kResults);
    writeText(dir + "a|b.list", "a.pbm b.pbm\n");
    const ProcessResult run = runProcess({REPORT_PATH, "--results", dir + "mine.txt", "--list", dir + "a|b.list",
                                          "--no-floor", "--no-charts", "--out", dir + "out"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The cell borders of a row: its '|' not escaped by a backslash.
    const auto borders = [](const std::string& row) {
        size_t count = 0;
        // The test of k comes first so that row[k - 1] is not read for a '|' at the very start.
        for (size_t k = 0; k < row.size(); ++k) count += row[k] == '|' && (k == 0 || row[k - 1] != '\\');
        return count;
    };
    const std::vector<std::string> lines = split_lines(run.out);
    const auto header = std::find_if(lines.begin(), lines.end(),
                                     [](const std::string& line) { return line.rfind("| Data set | List |", 0) == 0; });
    // header + 2 is read below, so three lines must remain from the header on: itself, the
    // separator and the first data row. A header that is not found gives a difference of 0 and
    // stops the test here.
    ASSERT_TRUE(lines.end() - header > 2) << run.out;
    const std::string& row = *(header + 2);
    EXPECT_NE(row.find("`" + dir + "a\\|b.list`"), std::string::npos) << row;
    EXPECT_EQ(borders(row), borders(*header)) << row;
}

TEST(ReportNames, NamesAddNoMarkdownAndNoControlCharacterReachesTheTerminal) {
    const std::string dir = testDir();
    const std::string results = dir + "r\x1b[2J.txt";
    writeText(results, std::string(kResults) + "not a line\n");
    writeText(dir + "names.list", "a`b<i>&.pbm \x1b[31mred.pbm\n");
    // The fields are position, foreground, components, verdict and name. The detail after
    // "disagree" is free text that reaches the report as well.
    writeText(results + ".check", "1,10,1,disagree own=2 <b>x</b>,a`b<i>&.pbm\n2,20,1,agree,\x1b[31mred.pbm\n");
    // The title tries four things at once: a line break followed by a heading, an HTML element, a
    // terminal sequence from ESC to BEL, and bars that would part table cells.
    const std::string title = "T\n# Injected heading <script>alert(1)</script> \x1b]0;owned\x07 |cell|";
    const ProcessResult run = runProcess({REPORT_PATH, "--results", results, "--list", dir + "names.list", "--title",
                                          title, "--no-floor", "--no-charts", "--out", dir + "out"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string& md = run.out;
    for (const std::string& line : split_lines(md)) EXPECT_NE(line.rfind("# Injected", 0), 0u) << line;
    // The line break becomes a space, which leaves the heading mark in mid-line. ESC is spelled \e
    // and its backslash doubled for Markdown, ']' gets a backslash, '<' and '>' become entities,
    // and each '|' turns into a space.
    EXPECT_NE(md.find("## T # Injected heading &lt;script&gt;alert(1)&lt;/script&gt; \\\\e\\]0;owned\\\\x07  cell \n"),
              std::string::npos)
        << md;
    // The name holds a backtick, so its code span is fenced by two, and inside the span '<' and
    // '&' stand as they are. The detail lies outside a span and needs the entities.
    EXPECT_NE(md.find("``a`b<i>&.pbm`` (position 1): own=2 &lt;b&gt;x&lt;/b&gt;"), std::string::npos) << md;
    EXPECT_EQ(md.find("<script>"), std::string::npos) << md;
    EXPECT_FALSE(hasControl(md)) << md;
    EXPECT_EQ(read_file(dir + "out/report.md"), md);
    // The note about the malformed line names the file, escaped.
    EXPECT_NE(run.err.find("report: " + dir + "r\\e[2J.txt: 1 malformed lines left out"), std::string::npos) << run.err;
    EXPECT_FALSE(hasControl(run.err)) << run.err;

    // Refusals too.
    const ProcessResult refused = runProcess({REPORT_PATH, "--results", dir + "no\x1b[2Jne.txt", "--list", dir + "x"});
    EXPECT_EQ(refused.status, 1);
    // The whole of standard error is compared, so nothing may follow this one line.
    EXPECT_EQ(refused.err, "report: " + dir + "no\\e[2Jne.txt: No such file or directory\n");
}

TEST(ReportOutputs, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten) {
    const std::string dir = testDir();
    const struct {
        std::string results, list, title;
        bool hardLink;  // the input reaches the output folder as a hard link of report.md
    } cases[] = {
        {"report.md", "mine.list", "", false},     {"mine.txt", "report.json", "", false},
        {"x_images.csv", "mine.list", "x", false}, {"mine.txt", "mine.list", "", true},
        {"mine.txt", "mine.list", "mine", false},  // the context file, mine.txt.context, is the chart's data
    };
    for (const auto& c : cases) {
        const std::string in = dir + "in/";
        fs::remove_all(in);
        fs::create_directories(in);
        writeText(in + c.results, kResults);
        writeText(in + c.list, "a.pbm b.pbm\n");
        std::string out = in;
        // Here the two paths differ and only the file behind them is the same, so comparing names
        // would not find the clash.
        if (c.hardLink) {
            out = dir + "elsewhere/";
            fs::remove_all(out);
            fs::create_directories(out);
            ASSERT_EQ(link((in + c.results).c_str(), (out + "report.md").c_str()), 0);
        }
        std::vector<std::string> argv = {REPORT_PATH, "--results",  in + c.results, "--list",
                                         in + c.list, "--no-floor", "--out",        out};
        // "mine" only picks this branch and is not passed as --title; the output names get that
        // stem from mine.txt.
        if (c.title == "mine") {
            writeText(in + "mine.txt.context", "pinning=\n");
            fs::rename(in + "mine.txt.context", in + "mine_bars.dat");
            argv.insert(argv.end(), {"--context", in + "mine_bars.dat"});
        } else if (!c.title.empty()) {
            argv.insert(argv.end(), {"--title", c.title});
        }
        // An output written beside the inputs would raise this count, and one written over them
        // shows in the contents read below.
        const std::vector<fs::path> before = {fs::directory_iterator(in), fs::directory_iterator()};
        const ProcessResult run = runProcess(argv);
        EXPECT_EQ(run.status, 1) << c.results << " " << c.list;
        EXPECT_NE(run.err.find(": the output would overwrite an input\n"), std::string::npos) << run.err;
        EXPECT_EQ(read_file(in + c.results), kResults);
        EXPECT_EQ(read_file(in + c.list), "a.pbm b.pbm\n");
        const std::vector<fs::path> after = {fs::directory_iterator(in), fs::directory_iterator()};
        EXPECT_EQ(after.size(), before.size()) << "nothing written: " << c.results << " " << c.list;
    }
}

TEST(ReportOutputs, AFailedWriteLeavesTheEarlierReportWhole) {
    const std::string dir = testDir();
    writeText(dir + "mine.txt", kResults);
    writeText(dir + "mine.list", "a.pbm b.pbm\n");
    fs::create_directories(dir + "out");
    // The earlier report fits under the limit set below and is one letter repeated, so a cut or
    // mixed file would differ from it.
    const std::string earlier(300, 'e');
    writeText(dir + "out/report.md", earlier);
    ProcessOptions options;
    options.fileSizeLimit = 1000;  // report.md is longer
    const ProcessResult run = runProcess({REPORT_PATH, "--results", dir + "mine.txt", "--list", dir + "mine.list",
                                          "--no-floor", "--no-charts", "--out", dir + "out"},
                                         options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "report: " + dir + "out/report.md: cannot write: File too large\n");
    EXPECT_EQ(read_file(dir + "out/report.md"), earlier);
    // Only report.md may be left: no partly written file and no CSV or JSON.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir + "out"), fs::directory_iterator()), 1);
}

}  // namespace
