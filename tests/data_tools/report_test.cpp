// The report's aggregation on a hand-made results fixture: minimum over the
// passes, mean, median, speed relative to Tessal, failed (NaN) runs; and the
// report program on the same fixture.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/data_tools/test_dir.h"
#include "tests/support/process.h"
#include "tools/report/report.h"
#include "tools/report/results.h"

namespace {

// Three images, times in table order Varnel, Dorvik, sTessal, Tessal,
// Quelto, Mirran. Per-image minima (failed runs):
//   image 1: 0.5  1.0  2.0 (1)  3.0  5.0 (2)  6.0
//   image 2: 2.0  3.0  5.0      6.0  -   (3)  10.0
//   image 3: 1.0  1.0  1.0      2.0  -   (1)  1.0
// Images 2 and 3 have the same size but not the same foreground count.
const char* const kFixture =
    "1.000000,2.000000,3.000000,4.000000,5.000000,6.000000,10,20,50,1\n"
    "0.500000,2.500000,nan,3.000000,-nan,7.000000,10,20,50,1\n"
    "2.000000,4.000000,6.000000,8.000000,-nan,12.000000,30,40,600,2\n"
    "1.000000,1.000000,1.000000,2.000000,nan,1.000000,30,40,700,3\n"
    "not,a,results,line\n"
    "1.5,1.0,2.0,5.0,nan,6.5,10,20,50\n"
    "1.500000,1.000000,2.000000,5.000000,nan,6.500000,10,20,50,1\r\n"
    "3.000000,3.000000,5.000000,9.000000,nan,11.000000,30,40,600,2\n"
    "2.500000,5.000000,7.000000,6.000000,nan,10.000000,30,40,600,2\n";

std::string work(const std::string& name) { return testDir() + name; }

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ReportResults : public ::testing::Test {
protected:
    void SetUp() override {
        writeText(work("results.txt"), kFixture);
        std::string error;
        ASSERT_TRUE(read_results(work("results.txt"), results, error)) << error;
        images = group_by_image(results.lines, {"images/a.pbm", "images/b.pbm"});
    }
    ResultsFile results;
    std::vector<ImageResult> images;
};

TEST_F(ReportResults, ReadsTenFieldLinesAndCountsTheOthers) {
    EXPECT_EQ(results.lines.size(), 7u);
    EXPECT_EQ(results.rejected, 2u);
    const ResultLine& first = results.lines[0];
    EXPECT_EQ(first.times[3], 4.0);
    EXPECT_EQ(first.height, 10);
    EXPECT_EQ(first.width, 20);
    EXPECT_EQ(first.numObjects, 50);
    EXPECT_EQ(first.position, 1);
    EXPECT_TRUE(std::isnan(results.lines[1].times[2]));  // nan
    EXPECT_TRUE(std::isnan(results.lines[1].times[4]));  // -nan
    ResultLine line;
    EXPECT_TRUE(parse_result_line("inf,1,1,1,1,1,4,4,0,1", line));
    EXPECT_TRUE(std::isnan(line.times[0]));  // not finite: a failed run
    EXPECT_FALSE(parse_result_line("1,1,1,1,1,1,4,4,0,x", line));
    EXPECT_FALSE(parse_result_line("1,1,1,,1,1,4,4,0,1", line));
}

TEST_F(ReportResults, MinimumOverPassesAndFailedRunsPerImage) {
    ASSERT_EQ(images.size(), 3u);
    struct Expected {
        int position, passes;
        std::array<double, kPrograms> best;
        std::array<int, kPrograms> failed;
        const char* name;
    };
    const double none = NAN;
    const Expected expected[] = {
        {1, 3, {0.5, 1.0, 2.0, 3.0, 5.0, 6.0}, {0, 0, 1, 0, 2, 0}, "images/a.pbm"},
        {2, 3, {2.0, 3.0, 5.0, 6.0, none, 10.0}, {0, 0, 0, 0, 3, 0}, "images/b.pbm"},
        {3, 1, {1.0, 1.0, 1.0, 2.0, none, 1.0}, {0, 0, 0, 0, 1, 0}, ""},  // the list has no third name
    };
    for (size_t i = 0; i < 3; ++i) {
        const ImageResult& image = images[i];
        EXPECT_EQ(image.position, expected[i].position);
        EXPECT_EQ(image.passes, expected[i].passes);
        EXPECT_EQ(image.name, expected[i].name);
        for (int k = 0; k < kPrograms; ++k) {
            if (std::isnan(expected[i].best[size_t(k)])) EXPECT_TRUE(std::isnan(image.best[size_t(k)])) << i << " " << k;
            else EXPECT_EQ(image.best[size_t(k)], expected[i].best[size_t(k)]) << i << " " << k;
            EXPECT_EQ(image.failed[size_t(k)], expected[i].failed[size_t(k)]) << i << " " << k;
        }
    }
    EXPECT_DOUBLE_EQ(images[0].density(), 50.0 / 200.0);
}

TEST_F(ReportResults, MeanMedianRelativeSpeedAndFailures) {
    struct Expected {
        double mean, median, relative;
        int timed, failed;
    };
    // Tessal's minima add up to 3 + 6 + 2 = 11; Quelto is timed on image 1 only.
    const Expected expected[kPrograms] = {
        {3.5 / 3, 1.0, 11 / 3.5, 3, 0},  // Varnel
        {5.0 / 3, 1.0, 11 / 5.0, 3, 0},  // Dorvik
        {8.0 / 3, 2.0, 11 / 8.0, 3, 1},  // sTessal
        {11.0 / 3, 3.0, 1.0, 3, 0},      // Tessal
        {5.0, 5.0, 3.0 / 5.0, 1, 6},     // Quelto
        {17.0 / 3, 6.0, 11 / 17.0, 3, 0},  // Mirran
    };
    for (int k = 0; k < kPrograms; ++k) {
        const ProgramSummary s = summarise_program(images, k);
        EXPECT_NEAR(s.mean, expected[k].mean, 1e-12) << kProgramNames[size_t(k)];
        EXPECT_NEAR(s.median, expected[k].median, 1e-12) << kProgramNames[size_t(k)];
        EXPECT_NEAR(s.relative, expected[k].relative, 1e-12) << kProgramNames[size_t(k)];
        EXPECT_EQ(s.imagesTimed, expected[k].timed) << kProgramNames[size_t(k)];
        EXPECT_EQ(s.images, 3);
        EXPECT_EQ(s.failedRuns, expected[k].failed) << kProgramNames[size_t(k)];
        EXPECT_EQ(s.runs, 7);
    }
}

TEST_F(ReportResults, FloorIsSummarisedLikeAProgram) {
    images[0].floor = 0.1;
    images[1].floor = 0.2;
    images[2].floor = 0.3;
    const ProgramSummary floor = summarise_floor(images);
    EXPECT_NEAR(floor.mean, 0.2, 1e-12);
    EXPECT_NEAR(floor.median, 0.2, 1e-12);
    EXPECT_NEAR(floor.relative, 11 / 0.6, 1e-12);
    images[2].floor = 0;  // not measured
    EXPECT_EQ(summarise_floor(images).imagesTimed, 2);
    EXPECT_NEAR(summarise_floor(images).median, 0.15, 1e-12);
}

TEST(ReportStatistics, MeanAndMedian) {
    EXPECT_TRUE(std::isnan(mean_of({})));
    EXPECT_TRUE(std::isnan(median_of({})));
    EXPECT_EQ(mean_of({2.0}), 2.0);
    EXPECT_EQ(median_of({4, 1, 3, 2}), 2.5);
    EXPECT_EQ(median_of({9, 1, 5}), 5);
}

TEST(ReportStatistics, ProgramThatNeverRanGivesNoNumbers) {
    ResultLine line;
    ASSERT_TRUE(parse_result_line("1,nan,1,2,1,1,8,8,3,1", line));
    const std::vector<ImageResult> images = group_by_image({line, line}, {});
    const ProgramSummary s = summarise_program(images, 1);
    EXPECT_EQ(s.imagesTimed, 0);
    EXPECT_EQ(s.failedRuns, 2);
    EXPECT_TRUE(std::isnan(s.mean));
    EXPECT_TRUE(std::isnan(s.median));
    EXPECT_TRUE(std::isnan(s.relative));
}

TEST_F(ReportResults, MarkdownTableFastestFirst) {
    const std::string table = summary_table(images, false);
    EXPECT_EQ(table,
              "| Program | Mean (ms) | Median (ms) | Speed vs Tessal | Failed runs | Images timed |\n"
              "|---|---:|---:|---:|---:|---:|\n"
              "| Varnel | 1.167 | 1.000 | 3.14× | 0 of 7 | 3 of 3 |\n"
              "| Dorvik | 1.667 | 1.000 | 2.20× | 0 of 7 | 3 of 3 |\n"
              "| sTessal | 2.667 | 2.000 | 1.38× | 1 of 7 | 3 of 3 |\n"
              "| Tessal | 3.667 | 3.000 | 1.00× | 0 of 7 | 3 of 3 |\n"
              "| Quelto | 5.000 | 5.000 | 0.60× | 6 of 7 | 1 of 3 |\n"
              "| Mirran | 5.667 | 6.000 | 0.65× | 0 of 7 | 3 of 3 |\n");
    const std::string sizes = size_table(images, false);
    EXPECT_NE(sizes.find("| 20 × 10 | 0.500 | 1.000 | 2.000 | 3.000 | 5.000 | 6.000 |"), std::string::npos) << sizes;
    EXPECT_NE(sizes.find("| 40 × 30 | 1.500 | 2.000 | 3.000 | 4.000 | – | 5.500 |"), std::string::npos) << sizes;
}

TEST(ReportProgram, WritesTablesCsvAndCharts) {
    const std::string base = work("base/");
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base + "images");
    writeText(base + "resultadosDoc.txt", kFixture);
    writeText(base + "images/document.txt", "images/a.pbm\nimages/b.pbm\nimages/c.pbm\n");
    const ProcessResult run = runProcess({REPORT_PATH, base});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("2 malformed lines left out"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("| Quelto | 5.000 | 5.000 | 0.60× | 6 of 7 | 1 of 3 |"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("3 images of images/document.txt, 1 to 3 passes"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("No results (resultadosArt.txt not found)"), std::string::npos);
    // The floor row holds a measured, positive time.
    const size_t floorRow = run.out.find("| *memory copy (floor)* | ");
    ASSERT_NE(floorRow, std::string::npos) << run.out;
    EXPECT_GT(std::stod(run.out.substr(floorRow + 25)), 0.0);
    EXPECT_EQ(slurp(base + "report/report.md"), run.out);

    const std::string csv = slurp(base + "report/documents_images.csv");
    EXPECT_NE(csv.find("\n3,images/c.pbm,30,40,700,"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\n2,images/b.pbm,30,40,600,0.5,3,2,0,3,0,5,0,6,0,NaN,3,10,0,"), std::string::npos) << csv;
    const std::string png = slurp(base + "report/documents.png");
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST(ReportProgram, FailsWithoutResults) {
    const std::string base = work("empty/");
    std::filesystem::create_directories(base);
    const ProcessResult run = runProcess({REPORT_PATH, "--no-charts", base});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("report: no results file in " + base, 0), 0u) << run.err;
    const ProcessResult bad = runProcess({REPORT_PATH, "--colour", base});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err.rfind("report: unknown option --colour", 0), 0u) << bad.err;
}

}  // namespace
