// The report's pure parts on hand-made fixtures: reading results lines,
// per-image minimum, median and spread, summaries and speed ratios, table
// order and number formatting, the floor's choice, the cross-check, chart
// data and JSON.

#include "tools/report/report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "tests/data_tools/report_fixture.h"
#include "tests/data_tools/test_dir.h"
#include "common/csv.h"
#include "common/text.h"
#include "tools/report/analysis.h"
#include "tools/report/charts.h"
#include "tools/report/context.h"
#include "tools/report/json.h"
#include "tools/report/results.h"
#include "tools/report/sections.h"
#include "tools/report/stats.h"
#include "tools/report/verdict.h"

namespace {

// NaN stands for a missing figure throughout these tests: a failed run, a program with no time, a
// spread that one run cannot give. It compares unequal even to itself, so an expectation that may
// hold it has to go through expectSame or std::isnan instead of EXPECT_EQ.
const double none = NAN;

// Compares two figures where the expected one may be missing. If NaN is expected, the actual value
// must be NaN too. Otherwise the two may differ by 1e-9, and an unexpected NaN fails because no
// comparison with NaN holds.
void expectSame(double actual, double expected, const std::string& what) {
    if (std::isnan(expected)) EXPECT_TRUE(std::isnan(actual)) << what << ": " << actual;
    else EXPECT_NEAR(actual, expected, 1e-9) << what;
}

// The column order that the fixture tests rely on: Varnel, Dorvik, sTessal, Tessal, Quelto, Mirran
// at 0 to 5. The same index picks a program's entry in a line's times, in an image's runs and in
// the columns of the figures, so a change of order in default_programs() shifts the expected
// numbers below.
const std::vector<std::string> kDefault = default_programs();
// Index of Tessal in kDefault, handed over as the reference that speeds are measured against. It
// has to move with the default order. A call that wants no reference passes -1 instead.
constexpr int kTessal = 3;
// Both axes on a log scale.
LineStyle logLog() {
    LineStyle style;
    style.logX = style.logY = true;
    return style;
}
// Built once for the charts by size. A test that needs other axes makes its own LineStyle instead
// of changing this one.
const LineStyle kLogLog = logLog();

// Reads the shared fixture from disk and groups it by image. GoogleTest makes a new object for
// each test, so a test may change its images, for instance set their floors, without touching the
// next one.
class ReportResults : public ::testing::Test {
protected:
    // The order matters: the file is written, read, and only then grouped, since grouping needs
    // both the lines and the number of programs. If the read fails, the ASSERT ends the set-up and
    // GoogleTest skips the test's body, so no test runs on empty images.
    void SetUp() override {
        writeText(testDir() + "results.txt", kFixture);
        std::string error;
        ASSERT_TRUE(read_results(testDir() + "results.txt", results, error)) << error;
        // Two names for three images on purpose: the third image must come through with an empty
        // name instead of being dropped.
        images = group_by_image(results.lines, results.programs.size(), {"images/a.pbm", "images/b.pbm"});
    }
    // The parsed file as read: program names, accepted lines and the count of refused ones. The
    // images are built from its lines, with one ProgramRuns per program in column order.
    ResultsFile results;
    std::vector<ImageResult> images;
};

// The seven accepted lines are three passes of image 1, three of image 2 and one of image 3. The
// two refused lines are counted and do not make the read fail.
TEST_F(ReportResults, ReadsLinesOfTheProgramsColumnsAndCountsTheOthers) {
    EXPECT_EQ(results.programs, kDefault);
    EXPECT_EQ(results.lines.size(), 7u);
    EXPECT_EQ(results.rejected, 2u);
    const ResultLine& first = results.lines[0];
    EXPECT_EQ(first.times[3], 4.0);
    EXPECT_EQ(first.height, 10);
    EXPECT_EQ(first.width, 20);
    EXPECT_EQ(first.foreground, 50);
    EXPECT_EQ(first.position, 1);
    // A failed run costs one program its time and not the whole line: the line stays among the
    // seven, and the other programs' times in it still count.
    EXPECT_TRUE(std::isnan(results.lines[1].times[2]));  // nan
    EXPECT_TRUE(std::isnan(results.lines[1].times[4]));  // -nan
}

// One case per rule of the line format. With six programs a line has ten fields: six times, the
// two sides of the image, its foreground pixels and its position in the list.
TEST(ReportLines, WhatALineMayHold) {
    struct Case {
        const char* line;
        bool parses;
        double firstTime;  // NaN: a failed run
        // How many times were dropped because no run could have taken them, such as infinite or
        // negative ones. A plain nan is a failed run and does not count here, so nan gives 0 and
        // inf gives 1.
        int implausible;
    };
    // Several cases sit right at a limit. A 4 by 4 image may have 16 foreground pixels but not 17.
    // 46340 squared is 2147395600 and fits in 31 bits, while 46341 squared is 2147488281 and does
    // not. A 0 by 0 image is accepted when the times are nan and the foreground is 0, but not with
    // a foreground of 1.
    const Case cases[] = {
        {"1.5,1,1,1,1,1,4,4,0,1", true, 1.5, 0},
        {"nan,1,1,1,1,1,4,4,0,1", true, none, 0},
        {"inf,1,1,1,1,1,4,4,0,1", true, none, 1},
        {"-5,1,1,1,1,1,4,4,0,1", true, none, 1},              // a negative time is no run
        {"1e308,1,1,1,1,1,4,4,0,1", true, none, 1},           // nor one of 10^305 years
        {"999999999,1,1,1,1,1,4,4,0,1", true, 999999999, 0},  // 11.6 days still counts
        {"0,1,1,1,1,1,4,4,16,1", true, 0, 0},
        {"1,1,1,1,1,1,4,4,0,x", false, 0, 0},
        {"1,1,1,,1,1,4,4,0,1", false, 0, 0},
        {"1,1,1,1,1,1,4,4,0", false, 0, 0},
        {"1,1,1,1,1,1,4,4,0,1,2", false, 0, 0},
        {"1,1,1,1,1,1,0,4,0,1", false, 0, 0},                // no rows
        {"nan,nan,nan,nan,nan,nan,0,0,0,5", true, none, 0},  // an image the driver could not read
        {"nan,nan,nan,nan,nan,nan,0,0,1,5", false, 0, 0},
        {"1,1,1,1,1,1,4,-4,0,1", false, 0, 0},
        {"1,1,1,1,1,1,4,4,17,1", false, 0, 0},         // more foreground than pixels
        {"1,1,1,1,1,1,4,4,0,0", false, 0, 0},          // positions start at 1
        {"1,1,1,1,1,1,46341,46341,0,1", false, 0, 0},  // over 2^31 - 1 pixels
        {"1,1,1,1,1,1,46340,46340,0,1", true, 1, 0},
        {"1,1,1,1,1,1,4,4,99999999999,1", false, 0, 0},
    };
    for (const Case& c : cases) {
        // A new line for each case, so a value left by the previous case cannot make this one
        // pass.
        ResultLine line;
        // The 6 is the number of time columns to expect. An ASSERT, because after a wrong parse
        // result the checks of the fields below would mean nothing.
        ASSERT_EQ(parse_result_line(c.line, 6, line), c.parses) << c.line;
        if (!c.parses) continue;
        expectSame(line.times[0], c.firstTime, c.line);
        EXPECT_EQ(line.implausible, c.implausible) << c.line;
    }
}

// The header decides how many times a line holds and whose they are. Names are split at commas and
// may contain spaces. An empty name between two commas makes the header invalid, and a comment
// without the keyword is no header.
TEST(ReportLines, ProgramsHeaderSetsTheColumns) {
    std::vector<std::string> programs;
    EXPECT_TRUE(parse_programs_header("# programs: Tessal,my labeller,Quelto", programs));
    EXPECT_EQ(programs, (std::vector<std::string>{"Tessal", "my labeller", "Quelto"}));
    EXPECT_FALSE(parse_programs_header("# programs: Tessal,,Quelto", programs));
    EXPECT_FALSE(parse_programs_header("# comment", programs));

    const std::string path = testDir() + "own.txt";
    // Two programs make a line of 2 + 4 = 6 fields. The last line has the ten fields of a
    // six-program file, so it is refused instead of being read with its times shifted into the
    // size columns.
    writeText(path, "# programs: Own,Tessal\n2.0,4.0,8,8,10,1\n1.0,3.0,8,8,10,1\n1,2,3,4,5,6,8,8,10,2\n");
    ResultsFile results;
    std::string error;
    ASSERT_TRUE(read_results(path, results, error)) << error;
    EXPECT_EQ(results.programs, (std::vector<std::string>{"Own", "Tessal"}));
    EXPECT_EQ(results.lines.size(), 2u);
    EXPECT_EQ(results.rejected, 1u);  // six times where two belong

    // The same header again (a second batch appended) is fine; another is not.
    writeText(path, "# programs: Own,Tessal\n2,4,8,8,10,1\n# programs: Own,Tessal\n1,3,8,8,10,1\n");
    ResultsFile again;
    EXPECT_TRUE(read_results(path, again, error)) << error;
    EXPECT_EQ(again.lines.size(), 2u);
    // The same two names in the other order. From here on column 0 would belong to a different
    // program, so the whole read fails instead of mixing two programs' times.
    writeText(path, "# programs: Own,Tessal\n2,4,8,8,10,1\n# programs: Tessal,Own\n1,3,8,8,10,1\n");
    ResultsFile changed;
    EXPECT_FALSE(read_results(path, changed, error));
    EXPECT_NE(error.find("line 3"), std::string::npos) << error;
}

// Both readers refuse a folder, and read_results gives it a message of its own. For a missing file
// it passes on the system's text, here the one POSIX systems give for ENOENT.
TEST(ReportLines, AFolderIsNoResultsFile) {
    ResultsFile results;
    std::string error;
    EXPECT_FALSE(read_results(testDir(), results, error));
    EXPECT_EQ(error, "is a folder, not a file");
    std::vector<std::string> names;
    EXPECT_FALSE(read_list(testDir(), names, error));
    EXPECT_FALSE(read_results(testDir() + "missing.txt", results, error));
    EXPECT_EQ(error, "No such file or directory");
}

// Checks the figures that group_by_image derives for each image and program against values worked
// out by hand, including those that too few good runs leave undefined.
TEST_F(ReportResults, MinimumMedianSpreadAndFailedRunsPerImage) {
    // The table below indexes images 0 to 2, so a wrong count has to stop the test before it reads
    // past the end.
    ASSERT_EQ(images.size(), 3u);
    struct Expected {
        size_t image, program;
        // NaN marks a figure that the runs cannot give. Minimum and median need one good run; the
        // interquartile range and the coefficient of variation need two. Quelto has a single good
        // run on the first image, so it gets 5.0, 5.0 and two NaN.
        double minimum, median, iqr, cv;
        int failed;
    };
    // By hand: quartiles interpolate between neighbours; cv uses n - 1.
    const Expected expected[] = {
        {0, 0, 0.5, 1.0, 0.5, 0.5, 0},                              // {0.5 1 1.5}: sd 0.5, mean 1
        {0, 2, 2.0, 2.5, 0.5, std::sqrt(0.5) / 2.5, 1},             // {2 3}
        {0, 4, 5.0, 5.0, none, none, 2},                            // one good run: no spread
        {1, 3, 6.0, 8.0, 1.5, std::sqrt(7.0 / 3) / (23.0 / 3), 0},  // {6 8 9}
        {1, 4, none, none, none, none, 3},
        {1, 5, 10.0, 11.0, 1.0, 1.0 / 11, 0},  // {10 11 12}
        {2, 0, 1.0, 1.0, none, none, 0},
    };
    // For the quartiles of {6 8 9} the places are 0.25 * 2 = 0.5 and 0.75 * 2 = 1.5, which gives 7
    // and 8.5 and a range of 1.5. The mean is 23 / 3 and the squared deviations add up to 14 / 3,
    // so over n - 1 = 2 the variance is 7 / 3.
    for (const Expected& e : expected) {
        const ProgramRuns& runs = images[e.image].runs[e.program];
        const std::string what = "image " + std::to_string(e.image) + " program " + std::to_string(e.program);
        expectSame(runs.minimum, e.minimum, what + " min");
        expectSame(runs.median, e.median, what + " median");
        expectSame(runs.iqr, e.iqr, what + " iqr");
        expectSame(runs.cv, e.cv, what + " cv");
        EXPECT_EQ(runs.failed, e.failed) << what;
    }
    EXPECT_EQ(images[0].passes, 3);
    EXPECT_EQ(images[2].passes, 1);
    EXPECT_EQ(images[0].name, "images/a.pbm");
    EXPECT_EQ(images[2].name, "");  // the list has no third name
    EXPECT_DOUBLE_EQ(images[0].density(), 50.0 / 200.0);
}

// Goes from figures per image to figures per program. Mean and median are taken over the images'
// minima: Varnel's minima 0.5, 2 and 1 give a mean of 3.5 / 3 and a median of 1. The ratios are
// worked out from the passes instead, as told below.
TEST_F(ReportResults, MeanMedianAndFailuresOverTheImages) {
    struct Expected {
        double mean, median, ratio;
        // Counts in two different units: images with at least one good time, and failed runs over
        // the images together. Quelto failed 2, 3 and 1 times on the three images, so it has 1
        // image timed and 6 of its 7 runs failed.
        int timed, failed;
    };
    // The ratios compare the passes in three blocks of one pass, each image's
    // times averaged over its blocks: Tessal's images 4 (4 3 5), 23 / 3
    // (8 9 6) and 2, 41 / 3 in all. sTessal failed image 1's second pass,
    // so there both are averaged over the other two: Tessal (4 + 5) / 2
    // against sTessal (3 + 2) / 2. Quelto is timed on image 1's first pass
    // only, where Tessal took 4.
    const Expected expected[] = {
        {3.5 / 3, 1.0, (41.0 / 3) / (1 + 2.5 + 1), 3, 0},            // Varnel
        {5.0 / 3, 1.0, (41.0 / 3) / (5.5 / 3 + 4 + 1), 3, 0},        // Dorvik
        {8.0 / 3, 2.0, (4.5 + 23.0 / 3 + 2) / (2.5 + 6 + 1), 3, 1},  // sTessal
        {11.0 / 3, 3.0, 1.0, 3, 0},                                  // Tessal
        {5.0, 5.0, 4.0 / 5.0, 1, 6},                                 // Quelto
        {17.0 / 3, 6.0, (41.0 / 3) / (6.5 + 11 + 1), 3, 0},          // Mirran
    };
    const SubsetFigures figures = subset_figures(images, nullptr, kDefault, kTessal);
    // A ratio is the reference's time over the program's, so above 1 means faster than Tessal.
    // Varnel has (41 / 3) / 4.5, about 3.04, and Tessal against itself is exactly 1.
    for (size_t k = 0; k < kDefault.size(); ++k) {
        const ProgramSummary s = summarise_program(images, k);
        EXPECT_NEAR(s.mean, expected[k].mean, 1e-12) << kDefault[k];
        EXPECT_NEAR(s.median, expected[k].median, 1e-12) << kDefault[k];
        EXPECT_EQ(s.imagesTimed, expected[k].timed) << kDefault[k];
        EXPECT_EQ(s.images, 3);
        EXPECT_EQ(s.failedRuns, expected[k].failed) << kDefault[k];
        EXPECT_EQ(s.runs, 7);
        // Compared exactly and not within a tolerance: the column's summary must be the very
        // figure that summarise_program gives, or two parts of the report could show different
        // means.
        EXPECT_EQ(figures.columns[k].summary.mean, s.mean) << kDefault[k];
        const Estimate& ratio = figures.columns[k].ratio;
        EXPECT_NEAR(ratio.value, expected[k].ratio, 1e-12) << kDefault[k];
        // The interval comes from a bootstrap, so this checks that it encloses the ratio and not
        // where its ends fall.
        EXPECT_LE(ratio.low, ratio.value) << kDefault[k];
        EXPECT_GE(ratio.high, ratio.value) << kDefault[k];
    }
    // Varnel's spread: the median of its images' cv, {0.5, cv{2 2.5 3}}.
    EXPECT_NEAR(summarise_program(images, 0).spread, (0.5 + 0.5 / 2.5) / 2, 1e-12);
}

// The plain statistics on short lists. Empty input gives NaN and not 0, so that a missing figure
// cannot pass for a very fast one.
TEST(ReportStatistics, MeanMedianQuantilesAndSpread) {
    EXPECT_TRUE(std::isnan(mean_of({})));
    EXPECT_TRUE(std::isnan(median_of({})));
    EXPECT_EQ(mean_of({2.0}), 2.0);
    // The values are out of order on purpose: median_of has to order them itself. The functions
    // named _of_sorted expect ascending input from their caller.
    EXPECT_EQ(median_of({4, 1, 3, 2}), 2.5);
    EXPECT_EQ(median_of({9, 1, 5}), 5);
    const std::vector<double> sorted = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // A quantile q lies at place q * (n - 1), interpolated between neighbours. With nine values
    // 0.25 * 8 = 2 hits the third value, 3, and 0.975 * 8 = 7.8 lies four fifths of the way from 8
    // to 9, so 8.8.
    EXPECT_EQ(quantile_of_sorted(sorted, 0.25), 3);
    EXPECT_EQ(quantile_of_sorted(sorted, 0.975), 8.8);
    EXPECT_EQ(iqr_of_sorted(sorted), 4);
    // The smallest list that has a range: the quartiles of {1, 2} are 1.25 and 1.75. A single
    // value gives NaN, not 0, since one run says nothing about noise.
    EXPECT_EQ(iqr_of_sorted({1, 2}), 0.5);
    EXPECT_TRUE(std::isnan(iqr_of_sorted({1})));
    // The mean is 5 and the squared deviations add up to 32. Dividing by n - 1 = 7 and not by 8
    // gives the sample's deviation.
    EXPECT_NEAR(cv_of({2, 4, 4, 4, 5, 5, 7, 9}), std::sqrt(32.0 / 7) / 5, 1e-12);
    EXPECT_TRUE(std::isnan(cv_of({3})));
}

// One image with constant passes for each program.
ImageResult steadyImage(int32_t position, const std::vector<double>& times, int passes = 5) {
    ImageResult image;
    image.position = position;
    image.height = image.width = 64;
    image.passes = passes;
    for (const double t : times) {
        ProgramRuns runs;
        // The times and the figures derived from them are filled in side by side, without going
        // through group_by_image. A test that changes one of them has to keep the others in step
        // itself. Equal passes have the same minimum and median and no spread.
        runs.times.assign(size_t(passes), t);
        runs.minimum = runs.median = t;
        runs.iqr = runs.cv = 0;
        // Appended in the order of the times given, so entry k belongs to program k of the list
        // that the test uses.
        image.runs.push_back(runs);
    }
    return image;
}

// The expected counts follow 40,000,000 / images, rounded down and kept between 100 and 2000. So
// 20000 images still get 2000 resamples, 20001 get 1999, and from 400000 on the count stays at 100
// however large the set is.
TEST(ReportRatios, ResamplesBoundedForHugeSets) {
    const struct {
        size_t images;
        int resamples;
    } cases[] = {{1, 2000}, {20000, 2000}, {20001, 1999}, {40000, 1000}, {400000, 100}, {100000000, 100}};
    for (const auto& c : cases) EXPECT_EQ(bootstrap_resamples(c.images), c.resamples) << c.images;
}

TEST(ReportTables, ExactTableWithoutNoise) {
    // One image, constant passes: every interval is a point. Dorvik never ran.
    ImageResult image = steadyImage(1, {1, 0, 2, 2, 4, 0.05});
    // Replaces the 0 given above, which would be a valid time of zero, with five failed runs and
    // no figures. The row must then show dashes and 5 of 5, and not an infinite speed.
    image.runs[1] = ProgramRuns{{}, 5, none, none, none, none, {}};
    image.floor = 0.0369;
    // With constant passes each resample gives the same ratio, so both ends of an interval equal
    // its value: 2 / 0.05 = 40.00 for Mirran and 2 / 4 = 0.50 for Quelto.
    const SubsetFigures figures = subset_figures({image}, nullptr, kDefault, kTessal);
    // The last argument asks for the floor's row, which comes below even the program that never
    // ran. Programs are listed from the smallest mean up, and the tie at 2.000 comes out in column
    // order. The interval 1.00–1.00 contains 1, so sTessal counts as within noise.
    const std::string table = summary_table(figures, kDefault, kTessal, true);
    EXPECT_EQ(
        table,
        "| Program | Mean (ms) | Median (ms) | Speed vs Tessal (interval) | Spread | Failed runs | Images timed |\n"
        "|---|---:|---:|---:|---:|---:|---:|\n"
        "| Mirran | 0.0500 | 0.0500 | 40.00× (40.00–40.00) | 0.0% | 0 of 5 | 1 of 1 |\n"
        "| Varnel | 1.000 | 1.000 | 2.00× (2.00–2.00) | 0.0% | 0 of 5 | 1 of 1 |\n"
        "| sTessal | 2.000 | 2.000 | 1.00× (1.00–1.00) within noise | 0.0% | 0 of 5 | 1 of 1 |\n"
        "| Tessal | 2.000 | 2.000 | 1.00× (reference) | 0.0% | 0 of 5 | 1 of 1 |\n"
        "| Quelto | 4.000 | 4.000 | 0.50× (0.50–0.50) | 0.0% | 0 of 5 | 1 of 1 |\n"
        "| Dorvik | – | – | – | – | 5 of 5 | 0 of 1 |\n"
        "| *memory copy (floor)* | 0.0369 | 0.0369 | – | – | – | 1 of 1 |\n");
    // The sentence sorts the programs into faster, within noise and slower. The reference is not
    // compared with itself, and Dorvik is left out because it has no ratio.
    EXPECT_EQ(ratio_sentence(figures, kDefault, kTessal),
              "Against Tessal (intervals from a bootstrap over blocks of passes and images): "
              "faster: Mirran 40.00× (40.00–40.00), Varnel 2.00× (2.00–2.00); "
              "within noise, no difference shown: sTessal 1.00× (1.00–1.00); slower: Quelto 0.50× (0.50–0.50).\n");
}

TEST(ReportTables, ProgramsThatNeverRanComeLast) {
    // Whichever column fails everywhere, it sorts after every timed program.
    for (size_t failing = 0; failing < kDefault.size(); ++failing) {
        // Six different times, so the failing column's place at the end cannot come from a tie.
        // The loop also reaches Tessal itself, which leaves the table without a usable reference,
        // and the rest must still sort.
        ImageResult image = steadyImage(1, {3, 1, 2, 4, 6, 5});
        image.runs[failing] = ProgramRuns{{}, 5, none, none, none, none, {}};
        const std::string table =
            summary_table(subset_figures({image}, nullptr, kDefault, kTessal), kDefault, kTessal, false);
        // Finds the start of the last row by searching backwards for a line break followed by a
        // cell. Adding 3 then skips those three characters, which leaves the program's name.
        const size_t last = table.rfind("\n| ", table.size() - 2);
        ASSERT_NE(last, std::string::npos);
        // The separator is compared along with the name, so that a longer name with the same
        // beginning cannot match.
        EXPECT_EQ(table.substr(last + 3, kDefault[failing].size() + 3), kDefault[failing] + " | ") << table;
    }
}

// A vertical bar or a line break in a name would end a Markdown cell early and shift the cells
// after it. Both are turned into spaces, in the rows of the summary and in the header of the size
// table.
TEST(ReportTables, NamesCannotBreakATable) {
    const std::vector<std::string> programs = {"my|prog", "Tessal"};
    const std::vector<ImageResult> one = {steadyImage(1, {1, 2})};
    const std::string table = summary_table(subset_figures(one, nullptr, programs, 1), programs, 1, false);
    EXPECT_NE(table.find("\n| my prog | 1.000 |"), std::string::npos) << table;
    EXPECT_NE(size_table(size_figures(one, nullptr, 2), programs, false).find("| Size | my prog | Tessal |"),
              std::string::npos);
    // One space for each character replaced: the bar already had a space on either side, so three
    // remain.
    EXPECT_EQ(markdown_cell("two\nlines | here"), "two lines   here");
}

TEST_F(ReportResults, TablesBySizeAndWithoutReference) {
    // A cell is the mean of the minima of the images of that size, which is why 40 × 30 shows
    // 1.500 for Varnel: its minima there are 2 and 1. Sizes are written width first. Quelto has no
    // good run at 40 × 30 and gets a dash instead of a zero.
    const std::string sizes = size_table(size_figures(images, nullptr, kDefault.size()), kDefault, false);
    EXPECT_NE(sizes.find("| 20 × 10 | 0.500 | 1.000 | 2.000 | 3.000 | 5.000 | 6.000 |"), std::string::npos) << sizes;
    EXPECT_NE(sizes.find("| 40 × 30 | 1.500 | 2.000 | 3.000 | 4.000 | – | 5.500 |"), std::string::npos) << sizes;
    // With -1 as the reference the means and medians stay as they were, the speed column holds a
    // dash and the sentence comes out empty.
    const SubsetFigures figures = subset_figures(images, nullptr, kDefault, -1);
    const std::string noReference = summary_table(figures, kDefault, -1, false);
    EXPECT_NE(noReference.find("| Varnel | 1.167 | 1.000 | – |"), std::string::npos) << noReference;
    EXPECT_EQ(ratio_sentence(figures, kDefault, -1), "");
}

// From 0.1 up a time has three decimals; below that it has three significant digits, so short
// times are not flattened to 0.00. 0.09996 rounds up to the border and prints as 0.100, not
// 0.1000. Huge values switch to an exponent, and a missing one is a dash.
TEST(ReportFormat, NumbersAsTheTablesShowThem) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "0.000"},          {0.0369, "0.0369"},  {0.03696, "0.0370"},      {0.05, "0.0500"},
        {0.09996, "0.100"},    {0.1, "0.100"},      {0.001234, "0.00123"},    {0.00001, "0.0000100"},
        {0.5, "0.500"},        {12.3456, "12.346"}, {999999.5, "999999.500"}, {1e9, "1.000e+09"},
        {1e308, "1.000e+308"}, {none, "–"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_ms(c.value), c.text) << c.value;

    // The interval 0.991 to 1.05 contains 1, so no difference is shown and the text says so.
    // Raising the low end above 1 takes the remark away.
    Estimate ratio{1.0234, 0.991, 1.05, 3, false};
    EXPECT_EQ(format_ratio(ratio), "1.02× (0.99–1.05) within noise");
    ratio.low = 1.001;
    EXPECT_EQ(format_ratio(ratio), "1.02× (1.001–1.05)");  // above 1, though two places round it to 1
    // The bounds still hold numbers here, but without a value the whole cell is a dash.
    ratio.value = none;
    EXPECT_EQ(format_ratio(ratio), "–");
    EXPECT_EQ(format_percent(0.1234), "12.3%");
    EXPECT_EQ(format_percent(none), "–");

    // A plain field stays as it is. A comma, a quote or a line break puts the field in quotes, and
    // quotes inside it are doubled. The line break itself becomes a backslash and an n, so a
    // record stays on one line of the file.
    EXPECT_EQ(csv_field("images/a.pbm"), "images/a.pbm");
    EXPECT_EQ(csv_field("my,page.pbm"), "\"my,page.pbm\"");
    EXPECT_EQ(csv_field("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(csv_field("two\nlines"), "\"two\\nlines\"");  // no line break inside a cell either
}

// Two decimals are the rule. A bound gets more when the interval lies wholly on one side of 1 and
// the bound would round to 1. For example 1.0034 would print as 1.00 and look like no difference,
// so it becomes 1.003. The other bound keeps its two decimals.
TEST(ReportFormat, ABoundOfAShownDifferenceNeverPrintsAsOne) {
    const struct {
        double low, high;
        const char* text;
    } cases[] = {
        {0.91, 0.9966, "0.91–0.997"},                                  // shown slower: 0.9966 would round to 1.00
        {0.91, 0.99951, "0.91–0.9995"},                                // and to 1.000 at three places
        {0.91, 0.99949, "0.91–0.999"},  {1.0034, 1.2, "1.003–1.20"},   // shown faster
        {1.004999, 1.2, "1.005–1.20"},  {0.9966, 1.2, "1.00–1.20"},    // holds 1: nothing shown, two places do
        {1.0, 1.2, "1.00–1.20"},                                       // on the edge: not shown
        {0.8, 0.9, "0.80–0.90"},        {0.994, 0.9949, "0.99–0.99"},  // near 1, but two places do not round them to it
    };
    for (const auto& c : cases) EXPECT_EQ(interval_text(c.low, c.high), c.text) << c.low << " " << c.high;
    // The third argument raises the least number of decimals to three for both ends. 0.9996 would
    // then print as 1.000, so that end takes a fourth.
    EXPECT_EQ(interval_text(0.95, 0.9996, 3), "0.950–0.9996");
    // A drift warning's ranges take the digits that show their gap.
    const struct {
        double lower, upper;
        int digits;
    } apart[] = {{0.98, 1.02, 2}, {1.004, 1.006, 2}, {1.001, 1.004, 3}, {1.0041, 1.0044, 4}, {1.0, 1.0, 6}};
    // The fewest decimals, starting at two, at which the two numbers print differently. 1.004 and
    // 1.006 already differ as 1.00 and 1.01, while 1.0041 and 1.0044 need four. Equal numbers
    // never part, so the search ends at 6.
    for (const auto& c : apart) EXPECT_EQ(digits_apart(c.lower, c.upper), c.digits) << c.lower << " " << c.upper;
    EXPECT_EQ(bound_text(1.00001, true), "1.00001");
}

TEST(ReportSections, APerImageTableUpToThirtyImagesTheCsvBeyond) {
    // The last count that still gets a table and the first that does not, so that a shift of the
    // limit by one fails here.
    for (const size_t count : {size_t(30), size_t(31)}) {
        Report report;
        DataSet set;
        set.key = "docs";
        set.title = "Docs";
        set.present = true;
        set.programs = {"A", "Tessal"};
        set.reference = 1;
        for (size_t i = 0; i < count; ++i) set.images.push_back(steadyImage(int32_t(i + 1), {1, 2}));
        report.sets = {set};
        // The analysis is worked out from the sets, so they have to be complete and in the report
        // before this call, and the section is written after it.
        report.analysis = analyse(report.sets);
        const std::string md = set_section(report, report.sets.front());
        // The images have no names, so a row goes by its position, as in image 30. At 31 the table
        // must be gone altogether, and the text names the CSV file after the set's key.
        if (count == 30) {
            EXPECT_NE(md.find("| Image | A min / median (ms) | Tessal min / median (ms) | A vs Tessal |\n"),
                      std::string::npos)
                << md;
            EXPECT_NE(md.find("| image 30 | 1.000 / 1.000 | 2.000 / 2.000 | 2.00× (2.00–2.00) |\n"), std::string::npos)
                << md;
        } else {
            EXPECT_EQ(md.find("| Image |"), std::string::npos) << md;
            EXPECT_NE(md.find("The figures of each of the 31 images are in `docs_images.csv`."), std::string::npos)
                << md;
        }
    }
}

// A line holds position, foreground, components, verdict and name. The same CheckLine is used for
// one line after another, so a parse must also overwrite what the previous line left there.
TEST(ReportCheck, LinesOfTheCrossCheck) {
    CheckLine check;
    // The name is the last field and takes the rest of the line, so a comma in it needs no quotes.
    ASSERT_TRUE(parse_check_line("3,120,7,agree,images/a,b.pbm", check));
    EXPECT_EQ(check.position, 3);
    EXPECT_EQ(check.foreground, 120);
    EXPECT_EQ(check.components, 7);
    EXPECT_TRUE(check.agree);
    EXPECT_EQ(check.name, "images/a,b.pbm");
    // What follows the word disagree, up to the next comma, is the detail. The carriage return of
    // a Windows line ending must not end up in the name.
    ASSERT_TRUE(parse_check_line("4,10,2,disagree Dorvik=3 Mirran=failed,x.pbm\r", check));
    EXPECT_FALSE(check.agree);
    EXPECT_EQ(check.detail, "Dorvik=3 Mirran=failed");
    EXPECT_EQ(check.name, "x.pbm");
    // An empty count means that the first program gave none. It is kept as -1, since 0 is a real
    // count for an image without foreground. The line still counts as checked.
    ASSERT_TRUE(parse_check_line("4,10,,disagree Tessal=failed,x.pbm", check));
    EXPECT_EQ(check.components, -1);
    EXPECT_TRUE(check.checked);
    // A name the driver quoted: guarded, escaped, commas and quotes inside.
    ASSERT_TRUE(parse_check_line("5,10,1,agree,\"'=a,\"\"b\"\"\\e.pbm\"", check));
    EXPECT_EQ(check.name, "=a,\"b\"\x1b.pbm");
    // A quote that is not closed makes the line invalid; the rest is not taken as a name.
    EXPECT_FALSE(parse_check_line("5,10,1,agree,\"open", check));
    // The driver's folder took no label image: no verdict either way.
    ASSERT_TRUE(parse_check_line("4,10,,unchecked,x.pbm", check));
    EXPECT_FALSE(check.checked);
    EXPECT_EQ(check.components, -1);
    EXPECT_EQ(check.name, "x.pbm");
    // In turn: an unknown verdict, a missing name, a position below 1, a negative foreground, a
    // count that is no number, and a word that merely begins with a known verdict.
    for (const char* bad : {"4,10,2,maybe,x.pbm", "4,10,2,agree", "0,10,2,agree,x", "4,-1,2,agree,x", "4,10,z,agree,x",
                            "4,10,2,disagreeing,x"})
        EXPECT_FALSE(parse_check_line(bad, check)) << bad;
}

// Joins the verdicts to the images they belong to. A position alone is not enough, because a check
// from another list can have the same one: the name must fit as well or, for an image without a
// name, the foreground count.
TEST(ReportCheck, JoinedByPositionAndName) {
    std::vector<ImageResult> images(3);
    for (int k = 0; k < 3; ++k) {
        images[size_t(k)].position = k + 1;
        images[size_t(k)].foreground = 10 * (k + 1);
    }
    images[0].name = "a.pbm";
    images[1].name = "b.pbm";  // the third is unnamed: joined by foreground count
    std::vector<CheckLine> checks(5);
    checks[0] = {1, 10, 4, true, "", "a.pbm"};
    checks[1] = {2, 20, 5, true, "", "b.pbm"};
    checks[2] = {2, 20, 5, false, "Mirran=6", "b.pbm"};  // a second batch disagreed
    checks[3] = {3, 30, 6, true, "", "c.pbm"};
    checks[4] = {1, 10, 4, false, "Dorvik=1", "other.pbm"};  // another list's image at that place
    // The result is the number of checks that found no image. That is one here, other.pbm, whose
    // disagreement must not touch a.pbm at the same position.
    EXPECT_EQ(join_checks(images, checks), 1u);
    EXPECT_EQ(images[0].check, Check::Agree);
    EXPECT_EQ(images[0].components, 4);
    // Image 2 has one agreement and one disagreement. The disagreement stands and brings its
    // detail along, so a later clean batch cannot hide it.
    EXPECT_EQ(images[1].check, Check::Disagree);
    EXPECT_EQ(images[1].checkDetail, "Mirran=6");
    EXPECT_EQ(images[2].check, Check::Agree);
    EXPECT_EQ(images[2].components, 6);

    std::vector<ImageResult> unchecked(1);
    unchecked[0].position = 1;
    unchecked[0].name = "a.pbm";
    CheckLine notDone{1, 10, -1, false, "", "a.pbm"};
    // Agree is false in this line, which would otherwise read as a disagreement. The checked flag
    // has to be looked at first. The line still finds its image, so the count of unmatched checks
    // is 0, but it leaves no verdict.
    notDone.checked = false;
    EXPECT_EQ(join_checks(unchecked, {notDone}), 0u);
    EXPECT_NE(unchecked[0].check, Check::Disagree);
    EXPECT_NE(unchecked[0].check, Check::Agree);
}

// Follows the floor from the images into the chart's data, its text form and the gnuplot script,
// where it is one more column after the programs.
TEST_F(ReportResults, SizeChartKeepsTheFloorColumn) {
    images[0].floor = 0.25;
    images[1].floor = 0.75;
    images[2].floor = 0.75;
    const LineData data = size_chart_data(size_figures(images, nullptr, kDefault.size()), kDefault, true);
    // Six programs and the floor. An ASSERT, since back() on an empty list would be undefined. The
    // rows are one longer than this, because the size on the x axis comes before the columns.
    ASSERT_EQ(data.columns.size(), 7u);
    EXPECT_EQ(data.columns.back(), "memory copy");
    // 200 pixels: image 1; 1200 pixels: images 2 and 3, mean of their minima.
    const std::vector<std::vector<double>> expected = {
        {200e-6, 0.5, 1.0, 2.0, 3.0, 5.0, 6.0, 0.25},
        {1200e-6, 1.5, 2.0, 3.0, 4.0, none, 5.5, 0.75},
    };
    ASSERT_EQ(data.rows.size(), expected.size());
    for (size_t r = 0; r < expected.size(); ++r) {
        ASSERT_EQ(data.rows[r].size(), expected[r].size()) << r;
        for (size_t c = 0; c < expected[r].size(); ++c)
            expectSame(data.rows[r][c], expected[r][c], "row " + std::to_string(r) + " column " + std::to_string(c));
    }
    // The size is in megapixels, so 200 pixels become 0.0002. A missing time is written as NaN,
    // which gnuplot leaves out of the line, and the columns after it keep their places.
    EXPECT_EQ(line_data_text(data, "megapixels"),
              "# megapixels \"Varnel\" \"Dorvik\" \"sTessal\" \"Tessal\" \"Quelto\" \"Mirran\" \"memory copy\"\n"
              "0.0002 0.5 1 2 3 5 6 0.25\n"
              "0.0012 1.5 2 3 4 NaN 5.5 0.75\n");
    // gnuplot counts columns from 1 and the first is the size, so the seventh curve, the floor, is
    // column 8.
    const std::string script = line_chart_script("sizes", "Sizes", "megapixels", kLogLog, data);
    EXPECT_NE(script.find("'sizes.dat' using 1:8 with linespoints"), std::string::npos) << script;
    EXPECT_NE(script.find("title 'memory copy'"), std::string::npos) << script;
    EXPECT_EQ(size_chart_data(size_figures(images, nullptr, kDefault.size()), kDefault, false).rows[0].size(), 7u);
}

TEST_F(ReportResults, ChartsGetARangeOrAreLeftOut) {
    // One size only: gnuplot gets a range around it instead of an empty one.
    std::vector<ImageResult> oneSize = {images[1], images[2]};
    const std::string script =
        line_chart_script("s", "S", "megapixels", kLogLog,
                          size_chart_data(size_figures(oneSize, nullptr, kDefault.size()), kDefault, false));
    // Half and double the single size of 1200 pixels, which puts the point in the middle of a log
    // axis.
    EXPECT_NE(script.find("set xrange [0.0006:0.0024]"), std::string::npos) << script;
    const std::string density = line_chart_script("d", "D", "density", LineStyle{},
                                                  density_chart_data({&images[1], &images[2]}, kDefault, false));
    // On linear axes the limits are left to gnuplot's own scaling.
    EXPECT_NE(density.find("set xrange [*:*]"), std::string::npos) << density;
    // Nothing timed: nothing to draw.
    ImageResult untimed = images[1];
    // Takes away the times of every program but keeps the image and its size, so the set is not
    // empty and yet has no point to draw. An empty script is the sign for no chart.
    for (ProgramRuns& runs : untimed.runs) runs = ProgramRuns{{}, 3, none, none, none, none, {}};
    const std::vector<ImageResult> untimedOnly = {untimed};
    EXPECT_EQ(line_chart_script("s", "S", "x", kLogLog,
                                size_chart_data(size_figures(untimedOnly, nullptr, kDefault.size()), kDefault, false)),
              "");
    EXPECT_EQ(bar_chart_script("b", "B", subset_figures(untimedOnly, nullptr, kDefault, kTessal), kDefault, false), "");
    // The counterpart with times, so that a function that returns nothing at all would not pass.
    EXPECT_NE(bar_chart_script("b", "B", subset_figures(images, nullptr, kDefault, kTessal), kDefault, false), "");
}

// The x range a script sets, as two numbers.
std::pair<double, double> xRangeOf(const std::string& script, size_t from = 0) {
    const size_t at = script.find("set xrange [", from);
    // NaN for both ends makes the caller's comparisons fail when the script sets no range.
    if (at == std::string::npos) return {none, none};
    // 12 is the length of the text searched for, so this points at the first digit. Both ends must
    // be numbers: gnuplot's [*:*] would be read as 0 and 0.
    const char* text = script.c_str() + at + 12;
    char* colon = nullptr;
    // strtod leaves its end pointer on the colon, and the second number starts one character after
    // it.
    const double low = std::strtod(text, &colon);
    return {low, std::strtod(colon + 1, nullptr)};
}

TEST_F(ReportResults, TimesPerPixelAndTheirCharts) {
    // 0.5 ms over 200 pixels is 2500 ns a pixel; 1.5 ms (the mean of the two
    // images of 1200 pixels) is 1250.
    const LineData perPixel =
        per_pixel_by_size(size_chart_data(size_figures(images, nullptr, kDefault.size()), kDefault, false));
    ASSERT_EQ(perPixel.rows.size(), 2u);
    // 0.5 ms are 500,000 ns, and over 200 pixels that is 2500. The size comes from the row's own x
    // value in megapixels, and that value itself is left unchanged.
    expectSame(perPixel.rows[0][1], 2500, "200 pixels");
    expectSame(perPixel.rows[1][1], 1250, "1200 pixels");
    expectSame(perPixel.rows[1][0], 1200e-6, "x stays the size");
    // On a density chart x does not tell the size, so the number of pixels is passed in. The 1200
    // holds for both images here.
    const LineData scaled = per_pixel(density_chart_data({&images[1], &images[2]}, kDefault, false), 1200);
    // The sparser of the two images of 1200 pixels took Varnel 2 ms.
    expectSame(scaled.rows[0][1], 2e6 / 1200, "one image's minimum per pixel");

    // The size chart: log size, linear time per pixel, tics named by the
    // sizes, the axis no wider than the points and a little margin.
    LineStyle style;
    style.logX = style.tightX = true;
    style.ylabel = "time per pixel (ns)";
    style.xtics = {{200e-6, "20 × 10"}, {1200e-6, "40 × 30"}};
    const std::string script = line_chart_script("sizes", "Sizes", "size", style, perPixel);
    // The line break in the expected text makes sure that the log scale is set for x alone. The
    // time axis stays linear and starts at 0.
    EXPECT_NE(script.find("set logscale x\n"), std::string::npos) << script;
    EXPECT_EQ(script.find("logscale xy"), std::string::npos) << script;
    EXPECT_NE(script.find("set yrange [0:*]"), std::string::npos) << script;
    EXPECT_NE(script.find("set xtics ('20 × 10' 0.0002, '40 × 30' 0.0012)"), std::string::npos) << script;
    EXPECT_NE(script.find("set ylabel 'time per pixel (ns)'"), std::string::npos) << script;
    const auto [low, high] = xRangeOf(script);
    // The range must go past the outermost points, but by less than a tenth. The exact margin is
    // left open.
    EXPECT_LT(low, 200e-6);
    EXPECT_GT(low, 200e-6 / 1.1);
    EXPECT_GT(high, 1200e-6);
    EXPECT_LT(high, 1200e-6 * 1.1);
}

TEST(ReportCharts, DensityPanelsShareAScaleAndEndAtTheirPoints) {
    LineData one, two;
    one.columns = two.columns = {"A", "B"};
    one.rows = {{0.1, 1, 2}, {0.5, 3, 1}, {0.9, 2, 1}};
    two.rows = {{0.0988, 4, none}, {0.3014, 1, 1}};
    const std::vector<Panel> panels = {{"256 × 256", one}, {"512 × 512", two}};
    const std::string script = panels_chart_script("d", "Density", "density", "ns", panels);
    // One scale for both, 8% over the largest value.
    EXPECT_NE(script.find("set yrange [0:4.32]"), std::string::npos) << script;
    // Each x axis spans its own points and 4% more, never to 1.0 past 0.9.
    const auto [low, high] = xRangeOf(script);
    // The points span 0.9 - 0.1 = 0.8, and 4% of that is 0.032, which gives 0.068 and 0.932.
    EXPECT_NEAR(low, 0.068, 1e-9);
    EXPECT_NEAR(high, 0.932, 1e-9);
    // The search starts at the second panel's title, so it finds that panel's range and not the
    // first one again. Its points span 0.3014 - 0.0988 = 0.2026.
    const auto [low2, high2] = xRangeOf(script, script.find("'512 × 512'"));
    EXPECT_NEAR(low2, 0.0988 - 0.04 * 0.2026, 1e-9);
    EXPECT_NEAR(high2, 0.3014 + 0.04 * 0.2026, 1e-9);
    // Tics at the points, named to two places.
    EXPECT_NE(script.find("set xtics ('0.1' 0.0988, '0.3' 0.3014)"), std::string::npos) << script;
    // One key, in the first panel; both blocks of the data file drawn.
    EXPECT_EQ(script.find("set key at screen"), script.rfind("set key at screen"));
    // The index picks the panel's block in the data file. The column counts from 1 with the
    // density first, so 1:2 is program A and 1:3 is program B.
    EXPECT_NE(script.find("index 0 using 1:2"), std::string::npos) << script;
    EXPECT_NE(script.find("index 1 using 1:3"), std::string::npos) << script;
    // The blocks are apart by two empty lines, gnuplot's index.
    EXPECT_NE(panels_data_text(panels, "density").find("0.9 2 1\n\n\n# density"), std::string::npos);
    // Nothing timed anywhere: nothing to draw.
    LineData empty;
    empty.columns = {"A"};
    empty.rows = {{0.5, none}};
    EXPECT_EQ(panels_chart_script("d", "D", "x", "y", {{"e", empty}}), "");
}

TEST_F(ReportResults, BarChartLeavesRoomForTheTallestLabel) {
    double tallest = 0;
    // The tallest bar is Mirran's mean of 17 / 3. The axis ends 12% above it, at about 6.35, which
    // is where the label fits.
    for (size_t k = 0; k < kDefault.size(); ++k) tallest = std::max(tallest, summarise_program(images, k).mean);
    const std::string script =
        bar_chart_script("b", "B", subset_figures(images, nullptr, kDefault, kTessal), kDefault, false);
    EXPECT_NE(script.find("set yrange [0:" + format_number(tallest * 1.12) + "]"), std::string::npos) << script;
}

TEST(ReportCharts, AProgramHasOneColourWhateverItsColumn) {
    // The default table's programs in its order, others by their name alone.
    const struct {
        const char* name;
        const char* colour;
    } table[] = {{"Varnel", "#1f77b4"}, {"Dorvik", "#ff7f0e"}, {"sTessal", "#2ca02c"},
                 {"Tessal", "#d62728"}, {"Quelto", "#9467bd"}, {"Mirran", "#8c564b"}};
    for (const auto& c : table) EXPECT_STREQ(program_colour(c.name), c.colour) << c.name;
    EXPECT_STREQ(program_colour("mine.py"), program_colour(std::string("mine.py")));
    // Names that merely resemble a default program must not get its colour: the whole name has to
    // match.
    for (const char* other : {"pTessal", "psTessal", "mine.py", "Standin"})
        for (const auto& c : table) EXPECT_STRNE(program_colour(other), c.colour) << other;
    // Bars of Tessal and Quelto in either column order take their own colours.
    const std::vector<ImageResult> one = {steadyImage(1, {1, 2})};
    const std::string first =
        bar_chart_data(subset_figures(one, nullptr, {"Tessal", "Quelto"}, 0), {"Tessal", "Quelto"}, false);
    const std::string second =
        bar_chart_data(subset_figures(one, nullptr, {"Quelto", "Tessal"}, 1), {"Quelto", "Tessal"}, false);
    // A row holds the name, the bar's place counted from 1 and the colour as one decimal number:
    // 0xd6 * 65536 + 0x27 * 256 + 0x28 = 14034728. In the second order the place changes to 2 and
    // the colour stays.
    EXPECT_NE(first.find("\"Tessal\" 1 14034728\n"), std::string::npos) << first;  // #d62728
    EXPECT_NE(second.find("\"Tessal\" 2 14034728\n"), std::string::npos) << second;
}

// The result is a factor w for an axis from 1 / w to w, on which 1 lies in the middle of a log
// scale. The third argument is the share of the axis kept free for the figures.
TEST(ReportCharts, AVerdictAxisIsCentredOnOneWithRoomForTheFigures) {
    EXPECT_DOUBLE_EQ(centred_log_half_width(1, 1, 0.25), 1.25);  // nothing off 1: the least half-width
    EXPECT_DOUBLE_EQ(centred_log_half_width(0.5, 2, 0), std::pow(2.0, 1.08));
    // The bound furthest from 1 decides, measured as a factor: 0.25 is 4 times away and 1.1 hardly
    // at all. The margin of 8% is added to the logarithm, hence the power.
    EXPECT_DOUBLE_EQ(centred_log_half_width(0.25, 1.1, 0), std::pow(4.0, 1.08));
    // 3x with a quarter of the axis for its figures: log 3 * 1.04 / (1 - 0.5).
    EXPECT_DOUBLE_EQ(centred_log_half_width(0.9, 3, 0.25), std::exp(std::log(3.0) * 1.04 / 0.5));
}

TEST(ReportCharts, VerdictChartRowsMarksAndFigures) {
    const auto estimate = [](double value, double low, double high) {
        Estimate e;
        e.value = value;
        e.low = low;
        e.high = high;
        e.images = 6;
        return e;
    };
    SetVerdicts verdicts;
    verdicts.reference = 2;
    verdicts.images = 6;
    verdicts.fewImages = true;
    ProgramVerdict slow;  // listed first, drawn last: its ratio is the lower
    slow.program = 0;
    slow.estimate = estimate(0.5, 0.4, 0.6);
    slow.verdict = slow.setVerdict = Verdict::Slower;
    ProgramVerdict mixed;
    mixed.program = 1;
    mixed.estimate = estimate(1.5, 0.95, 2.5);
    // The set as a whole shows no difference, but its classes do not all say the same, so the
    // overall verdict is another one. This pair of values is what gives the row its diamond.
    mixed.setVerdict = Verdict::NoDifference;
    mixed.verdict = Verdict::DependsOnImage;
    mixed.classes = {{"k", "x", "kind x", 3, estimate(2.0, 1.6, 2.5), Verdict::Faster},
                     {"k", "y", "kind y", 3, estimate(0.9, 0.8, 1.05), Verdict::NoDifference},
                     {"k", "z", "kind z", 0, estimate(none, none, none), Verdict::NoData}};
    verdicts.programs = {slow, mixed};
    const std::vector<std::string> programs = {"it's \"slow\"", "Mixed", "Ref"};
    const VerdictChart chart = verdict_chart("v", "Set: speed", verdicts, programs, "Ref");
    // Rows top down: the faster program's whole set (a diamond: it depends on
    // the image), its classes with a value, a gap, the slower program (no
    // classes: its name alone). Columns: y, ratio, low, high, colour, mark,
    // figures, row name.
    const auto colour = [](const std::string& name) {
        // Skips the # and turns the hexadecimal colour into the decimal number that the data rows
        // hold.
        return std::to_string(std::stol(program_colour(name) + 1, nullptr, 16));
    };
    // The rows go down by one, with -3 left free between the two programs. The mark is 0 for a
    // shown difference, 1 for none and 2 for a result that depends on the image. The slow
    // program's name contains quotes, so it has to be escaped before it can stand in a data row.
    EXPECT_NE(chart.dataText.find("0 1.5 0.95 2.5 " + colour("Mixed") +
                                  " 2 \"1.50× (0.95–2.50)\" \"Mixed, all images\"\n"
                                  "-1 2 1.6 2.5 " +
                                  colour("Mixed") +
                                  " 0 \"2.00× (1.60–2.50)\" \"kind x\"\n"
                                  "-2 0.9 0.8 1.05 " +
                                  colour("Mixed") +
                                  " 1 \"0.90× (0.80–1.05)\" \"kind y\"\n"
                                  "-4 0.5 0.4 0.6 " +
                                  colour(programs[0]) + " 0 \"0.50× (0.40–0.60)\" " + gnuplot_data_string(programs[0]) +
                                  "\n"),
              std::string::npos)
        << chart.dataText;
    // The class has no images and no ratio. It gets no row and leaves no gap.
    EXPECT_EQ(chart.dataText.find("kind z"), std::string::npos);
    // A log axis centred on 1, wide enough for the 2.5 whisker and the
    // figures right of it.
    const auto [low, high] = xRangeOf(chart.script);
    // On a log axis centred on 1 the two ends are reciprocals, so their product is 1. The
    // tolerance allows for the rounding of the printed numbers.
    EXPECT_NEAR(low * high, 1.0, 1e-4);
    EXPECT_GT(high, 2.5 * 1.5);
    EXPECT_NE(chart.script.find("set logscale x\n"), std::string::npos);
    // One row of space above the first row at 0 and below the last at -4.
    EXPECT_NE(chart.script.find("set yrange [-5:1]"), std::string::npos) << chart.script;
    EXPECT_NE(chart.script.find("'1×' 1"), std::string::npos) << chart.script;
    EXPECT_NE(chart.script.find("with xerrorbars"), std::string::npos);
    EXPECT_NE(chart.script.find("with labels right"), std::string::npos);
    EXPECT_NE(chart.script.find("diamond: it depends on the image; 6 images: the intervals speak for these images "
                                "only"),
              std::string::npos)
        << chart.script;
    EXPECT_NE(chart.script.find("'speed against Ref (log scale; right of 1×: faster)'"), std::string::npos);
    // No ratio with a value: no chart.
    SetVerdicts untimed = verdicts;
    // Clears the ratios of the whole set and leaves those of the classes. Even so there must be no
    // chart, since a program is drawn from its overall ratio.
    for (ProgramVerdict& v : untimed.programs) v.estimate.value = none;
    EXPECT_EQ(verdict_chart("v", "S", untimed, programs, "Ref").script, "");
}

TEST(ReportContext, ChecksumsAndBatchRecords) {
    // The values `cksum` prints.
    EXPECT_EQ(posix_cksum(""), 4294967295u);
    // The checksum covers the exact bytes, so in the list below the line break after the last name
    // counts too.
    EXPECT_EQ(posix_cksum("123456789"), 930766865u);
    EXPECT_EQ(posix_cksum("images/a.pbm\nimages/b.pbm\n"), 1813675868u);
    const auto values = parse_batch_context(
        "# the main job\nprofile=small\nseed=2024\npinning=\n\nload_before=1.5 2 3\r\nbad line\n=x\n");
    // The four are profile, seed, pinning and load_before. The comment, the empty line, the line
    // without an equals sign and the one without a key are skipped without an error. A key with
    // nothing after the sign is kept with an empty value.
    EXPECT_EQ(values.size(), 4u);
    EXPECT_EQ(values.at("profile"), "small");
    EXPECT_EQ(values.at("pinning"), "");
    EXPECT_EQ(values.at("load_before"), "1.5 2 3");
}

TEST(ReportJson, OutsideStringsAndMissingFiguresReadBack) {
    Report report;
    DataSet set;
    set.key = "docs";
    // A tab, quotes, a backslash, a line break and a control byte: characters that JSON does not
    // allow bare inside a string or that would end it. The title has to come back unchanged after
    // parsing.
    set.title = "Tab\there, \"quoted\" \\ line\nbreak\x01";
    set.present = set.listRead = true;
    set.listCksum = {true, 4294967295u, 5000000000u};  // the largest CRC; a size past 32 bits
    set.programs = {"A", "Tessal"};
    set.reference = 1;
    set.images = {steadyImage(1, {2, 4}), steadyImage(2, {2, 4})};
    set.images[0].name = "caf\xc3\xa9 \xff";  // valid UTF-8 kept, a stray byte replaced
    set.images[1].runs[0] = ProgramRuns{{}, 5, none, none, none, none, {}};
    report.sets = {set};
    report.analysis = analyse(report.sets);
    // Parsing the text back checks both that it is valid JSON and that the values survive,
    // whatever the layout of the text.
    const nlohmann::json json = nlohmann::json::parse(report_json(report));
    const nlohmann::json& out = json.at("sets").at(0);
    EXPECT_EQ(out.at("title"), set.title);
    // The three bytes at the end are the replacement character U+FFFD in UTF-8. The valid é before
    // it is kept.
    EXPECT_EQ(out.at("images").at(0).at("name"), "caf\xc3\xa9 \xef\xbf\xbd");
    EXPECT_EQ(out.at("list_cksum"), (nlohmann::json{{"crc", 4294967295u}, {"bytes", 5000000000u}}));
    const nlohmann::json& untimed = out.at("images").at(1).at("programs").at(0);
    // JSON has no NaN, so a missing figure has to be written as null.
    for (const char* figure : {"min_ms", "median_ms", "iqr_ms", "cv"})
        EXPECT_TRUE(untimed.at(figure).is_null()) << figure;
    EXPECT_EQ(untimed.at("failed_runs"), 5);
    EXPECT_TRUE(out.at("images").at(0).at("components").is_null());
    EXPECT_EQ(out.at("summary").at(0).at("ratio"), 2.0);
    // Program A ran on the first image only, so the ratio 4 / 2 = 2.0 rests on one image out of
    // two.
    EXPECT_EQ(out.at("summary").at(0).at("ratio_images"), 1);

    set.listCksum = {};
    report.sets = {set};
    report.analysis = analyse(report.sets);
    // A list whose checksum was not taken gives null, so nobody can mistake it for a checksum of
    // 0.
    EXPECT_TRUE(nlohmann::json::parse(report_json(report)).at("sets").at(0).at("list_cksum").is_null());

    // How the floor was timed: out of a cache the kernel showed, or of one
    // assumed.
    report.floorCacheBytes = uint64_t(32) << 20;
    report.floorCacheShown = true;
    // 32 << 20 is 33554432 bytes. The last field is the opposite of floorCacheShown: a size that
    // the kernel showed was not assumed.
    EXPECT_EQ(nlohmann::json::parse(report_json(report)).at("floor_copies"),
              (nlohmann::json{
                  {"out_of_cache", true}, {"last_level_cache_bytes", 33554432u}, {"cache_size_assumed", false}}));
}

// A load record becomes an object when it holds exactly three finite numbers, none negative, with
// blanks or tabs between them. A seed becomes a number when it is digits alone and fits in 64
// bits: 18446744073709551615 does, one more does not. A value that does not fit its rule stays the
// recorded text, so nothing is lost.
TEST(ReportJson, BatchRecordNumbersWhereTheyAreNumbers) {
    const nlohmann::json loads = {{"1min", 0.5}, {"5min", 0.4}, {"15min", 12.0}};
    const struct {
        const char* key;
        const char* value;
        nlohmann::json expected;
    } cases[] = {
        {"load_before", "0.50 0.40 12", loads},
        {"load_after", " 0.50\t0.40 12 ", loads},
        {"load_after", "0.50 0.40", "0.50 0.40"},  // kept as recorded
        {"load_after", "0.50 0.40 0.30 9", "0.50 0.40 0.30 9"},
        {"load_after", "0.50 x 0.30", "0.50 x 0.30"},
        {"load_after", "0.50 -1 0.30", "0.50 -1 0.30"},
        {"load_after", "nan 1 1", "nan 1 1"},
        {"load_after", "", ""},
        {"seed", "2024", 2024},
        {"seed", "18446744073709551615", 18446744073709551615ull},
        {"seed", "18446744073709551616", "18446744073709551616"},
        {"seed", "-3", "-3"},
        {"seed", "7 ", "7 "},
        {"profile", "2024", "2024"},  // only the seed is a number
        {"load_start", "0.50 0.40 0.30", Json{{"1min", 0.5}, {"5min", 0.4}, {"15min", 0.3}}},
    };
    for (const auto& c : cases) {
        const Json batch = batch_json({{c.key, c.value}});
        EXPECT_EQ(nlohmann::json::parse(batch.dump()).at(c.key), c.expected) << c.key << "=" << c.value;
    }
}

TEST(ReportSections, NoiseWarningAboveTheThreshold) {
    Report report;
    DataSet set;
    set.title = "Docs";
    set.present = true;
    set.programs = {"A", "Tessal"};
    set.reference = 1;
    ImageResult image = steadyImage(1, {1, 2});
    image.runs[0].cv = 0.12;
    image.runs[1].cv = 0.14;
    // Two copies of the same image; the next line then changes one run of the second. The median
    // of the four values is (0.12 + 0.14) / 2 = 0.13, above the limit of 0.10.
    set.images = {image, image};
    set.images[1].runs[0].cv = 0.11;  // median of 0.11, 0.12, 0.14, 0.14: 13%
    report.sets = {set};
    report.analysis = analyse(report.sets);
    const std::string noisy = warnings_section(report);
    // rfind with a start of 0 can match at the very beginning only, so this checks what the text
    // starts with.
    EXPECT_EQ(noisy.rfind("\n> **Noisy machine.** ", 0), 0u) << noisy;
    EXPECT_NE(noisy.find("variation of 13.0% (Docs), above the 10.0% at which"), std::string::npos) << noisy;
    EXPECT_NE(noisy.find("(`LABELBENCH_CPU=N`)"), std::string::npos) << noisy;
    EXPECT_NE(noisy.find("more passes"), std::string::npos) << noisy;
    for (ImageResult& quiet : report.sets[0].images)
        for (ProgramRuns& runs : quiet.runs) runs.cv = 0.09;
    // The analysis still holds the figures from before the change, so it has to be worked out
    // again. At 9% the section is empty, with no heading left over.
    report.analysis = analyse(report.sets);
    EXPECT_EQ(warnings_section(report), "");
}

TEST(ReportSections, DisagreementsComeFirst) {
    Report report;
    DataSet set;
    set.title = "Docs";
    set.present = true;
    set.programs = default_programs();
    set.reference = kTessal;
    ImageResult image = steadyImage(3, {1, 1, 1, 1, 1, 1});
    image.name = "images/c.pbm";
    image.check = Check::Disagree;
    image.checkDetail = "Mirran=2 Dorvik=failed";
    image.components = 1;
    // The second image agrees, so the heading must count 1 image and not the 2 in the set.
    // Position 3 in the text is the image's own position, not its index in this list.
    set.images = {image, steadyImage(4, {1, 1, 1, 1, 1, 1})};
    set.images[1].check = Check::Agree;
    for (ImageResult& noisy : set.images)  // noisy too: the disagreement still comes first
        for (ProgramRuns& runs : noisy.runs) runs.cv = 0.5;
    report.sets = {set};
    report.analysis = analyse(report.sets);
    const std::string text = warnings_section(report);
    EXPECT_EQ(text.rfind("\n> **The programs disagree on 1 image**", 0), 0u) << text;
    EXPECT_NE(
        text.find("> - Docs: `images/c.pbm` (position 3): Mirran=2 Dorvik=failed (the first program's count: 1)\n"),
        std::string::npos)
        << text;
    EXPECT_LT(text.find("disagree"), text.find("Noisy machine"));
}

// An input image a program changed is named above everything else, with
// the program, or with none when it changed while no program ran.
TEST(ReportSections, AChangedInputImageComesFirstOfAll) {
    Report report;
    DataSet set;
    set.title = "Docs";
    set.present = true;
    set.programs = default_programs();
    set.reference = kTessal;
    ImageResult image = steadyImage(1, {1, 1, 1, 1, 1, 1});
    image.name = "images/x.pbm";
    image.check = Check::Disagree;
    image.checkDetail = "Quelto=changed";
    set.images = {image};
    set.contextRead = true;
    // Each changed image has a numbered key. The value is the program, a space and the image's
    // name, with a dash in place of the program when none was running. Other records, such as
    // pinning, are not counted.
    set.context = {
        {"pinning", "2"}, {"changed_image.1", "Quelto images/x.pbm"}, {"changed_image.2", "- images/`y`.pbm"}};
    report.sets = {set};
    report.analysis = analyse(report.sets);
    const std::string text = warnings_section(report);
    EXPECT_EQ(text.rfind("\n> **2 input images changed during the batch.**", 0), 0u) << text;
    EXPECT_NE(text.find("> - Docs: `images/x.pbm`: changed by Quelto\n"), std::string::npos) << text;
    // A name that contains backticks is put between double ones, as Markdown would otherwise end
    // the code span at the first backtick in the name.
    EXPECT_NE(text.find("> - Docs: ``images/`y`.pbm``: changed while no program ran\n"), std::string::npos) << text;
    EXPECT_LT(text.find("changed during the batch"), text.find("The programs disagree"));
    // The analysis is not repeated here: the warning follows the set's batch record directly, so
    // it goes once the two keys are gone. The check's own disagreement is left in place.
    report.sets[0].context.erase("changed_image.1");
    report.sets[0].context.erase("changed_image.2");
    EXPECT_EQ(warnings_section(report).find("changed during the batch"), std::string::npos);
}

}  // namespace
