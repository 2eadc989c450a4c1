// The report program on hand-made base folders and batches: its tables,
// CSV, JSON and charts, the cross-check and the batch's context at the top,
// one batch's form, and hostile inputs.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/data_tools/report_fixture.h"
#include "tools/report/context.h"
#include "tests/data_tools/test_dir.h"
#include "tests/support/process.h"
#include "tests/support/files.h"
#include "tests/support/sanitizers.h"

namespace {

// Builds base folders and single batches by hand, runs the report program on them and compares the
// result with figures worked out from the input. Standard output must be the Markdown report and
// standard error the notes and refusals, while the output folder holds the same report with its
// CSV, JSON and PNG files. documentsBase() lays out one results file with its list, cross-check
// and record; threadsBase() adds two thread batches to it, and tests add or remove files before
// the run. Many checks look for an exact piece of text, so a change of wording or rounding in the
// report shows up here.
std::string slurp(const std::string& path) { return read_file(path); }

bool isPng(const std::string& path) {
    const std::string png = slurp(path);
    // The literal is given its length so that exactly eight signature bytes are compared; a
    // shorter file already fails the size test. The rest of the image is not looked at.
    return png.size() >= 8 && png.substr(0, 8) == std::string("\x89PNG\r\n\x1a\n", 8);
}

// The file parsed strictly; a test that reads a member it lacks fails.
nlohmann::json readJson(const std::string& path) {
    try {
        return nlohmann::json::parse(slurp(path));
    } catch (const nlohmann::json::exception& e) {
        // ADD_FAILURE marks the test as failed without leaving it, so a value must still be
        // returned. Calling at() on the null value then throws, which ends the test at the first
        // member it asks for.
        ADD_FAILURE() << path << ": " << e.what();
        return nullptr;
    }
}

// A base folder with the fixture as the documents' results, their list, a
// cross-check in which image 3 disagrees, and the batch's record.
std::string documentsBase() {
    const std::string base = testDir() + "base/";
    // A report folder left by an earlier run would otherwise satisfy checks for files that this
    // run did not write.
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base + "images");
    writeText(base + "resultadosDoc.txt", kFixture);
    writeText(base + "images/document.txt", "images/a.pbm\nimages/b.pbm\nimages/c.pbm\n");
    // The fields are position, foreground, components, verdict and name. The components are the
    // first program's count, so image 3 has 1 there while the verdict says that Mirran found 2.
    writeText(base + "resultadosDoc.txt.check",
              "1,50,4,agree,images/a.pbm\n2,600,5,agree,images/b.pbm\n3,700,1,disagree Mirran=2,images/c.pbm\n");
    // The empty value of pinning means that no CPU was chosen, and the report shows it as "none".
    // The three numbers of a load line are the averages over 1, 5 and 15 minutes.
    writeText(base + "resultadosDoc.txt.context",
              "profile=tiny\nseed=7\npinning=\nload_before=0.50 0.40 0.30\nload_after=1.00 0.90 0.80\n"
              "started=2026-01-02 03:04\n");
    return base;
}

// What a driver records of the machine, its build and the floor: another
// machine than the one the tests run on, which the report shows as named.
const char* const kRecordedMachine =
    "start_utc=2026-01-02T03:04:05Z\ncpu=Imaginary CPU 9000\ncores=64 CPUs online, 32 cores in 2 packages\n"
    "caches=L1d 32K, L3 65536K\ngovernor=performance\nboost=off\nmemory=512 GiB\n"
    "virtual_machine=no hypervisor shown by the CPU\nkernel=Linux 9.9.9-test #1 SMP x86_64\n"
    "kernel_release=9.9.9-test\nclock=CLOCK_MONOTONIC, read by the labellers in whole microseconds; resolution 1 ns\n"
    "threads_setting=\ntimeout=\ncommit=0123abcd\ncompiler=GNU 99.1\nflags=-std=c++20 -O2\nbuild_type=Release\n"
    "program.1=Varnel\nprogram.1.path=/opt/bin/Varnel\nprogram.1.sha256=ab12\nprogram.1.own=no\n"
    "floor_cache_bytes=67108864\nfloor_cache_assumed=no\nfloor.20x10=0.025\nfloor.40x30=0.05\n"
    "end_utc=2026-01-02T03:09:00Z\n";

// A parent may leave SIGCHLD ignored to what it starts: gnuplot's end is
// still learnt, and charts it drew are no failure.
TEST(ReportProgram, DrawsItsChartsWithChildSignalsIgnoredByItsParent) {
    // An ignored SIGCHLD is inherited through exec; the kernel then reaps children by itself and
    // waitpid() fails with ECHILD. A report that took this for a failed gnuplot would not end with
    // 0 here.
    const std::string base = documentsBase();
    ProcessOptions options;
    options.childSignalIgnored = true;
    const ProcessResult run = runProcess({REPORT_PATH, base}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(isPng(base + "report/documents.png"));
}

TEST(ReportProgram, WritesTablesCsvJsonAndCharts) {
    const std::string base = documentsBase();
    // The machine's lines are appended, so the profile, seed, pinning and loads written by
    // documentsBase() stay in the record for the batch table.
    writeText(base + "resultadosDoc.txt.context", slurp(base + "resultadosDoc.txt.context") + kRecordedMachine);
    const ProcessResult run = runProcess({REPORT_PATH, base});
    ASSERT_EQ(run.status, 0) << run.err;
    // Two lines are dropped: "not,a,results,line" and the one that ends after 50 and so lacks the
    // image's position. The line ending in \r\n is read as a good one, which is why image 1 still
    // has three passes.
    EXPECT_NE(run.err.find("2 malformed lines left out"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("arning"), std::string::npos) << run.err;  // nothing from gnuplot
    const std::string& md = run.out;
    EXPECT_EQ(slurp(base + "report/report.md"), md);
    // Quelto has its one good run in the first of three blocks, where
    // Tessal took 4 ms.
    EXPECT_NE(md.find("| Quelto | 5.000 | 5.000 | 0.80× ("), std::string::npos) << md;
    // Image 1 has one good run of three, image 2 none of three and image 3 none of one: 6 failed
    // runs of 7, and a time for 1 image of 3.
    EXPECT_NE(md.find("| 6 of 7 | 1 of 3 |"), std::string::npos) << md;
    // The two figures are the mean and the median of the images' minima. Tessal's are 3, 6 and 2,
    // so 11 / 3 = 3.667 and 3.
    EXPECT_NE(md.find("| Tessal | 3.667 | 3.000 | 1.00× (reference) |"), std::string::npos) << md;
    EXPECT_NE(md.find("3 images of images/document.txt, 1 to 3 passes"), std::string::npos) << md;
    EXPECT_NE(md.find("No results (resultadosArt.txt not found)"), std::string::npos) << md;
    // The floor row holds the recorded times, (0.025 + 0.05 + 0.05) / 3 and
    // their median, and no speed ratio.
    EXPECT_NE(md.find("| *memory copy (floor)* | 0.0417 | 0.0500 | – | – | – | 3 of 3 |"), std::string::npos) << md;
    // 64 MiB is the record's floor_cache_bytes: 67108864 = 64 × 1024 × 1024.
    EXPECT_NE(md.find("least twice the last-level cache (64 MiB) passes"), std::string::npos) << md;

    // At the top, before the machine: the disagreement, with image and program.
    const size_t machine = md.find("## Machine and build");
    ASSERT_NE(machine, std::string::npos) << md;
    const size_t disagreement = md.find("> **The programs disagree on 1 image**");
    // find() gives npos, the largest size_t, for absent text, so this also fails when the
    // disagreement is not in the report at all. The ASSERT above keeps `machine` from being npos
    // itself.
    EXPECT_LT(disagreement, machine) << md;
    EXPECT_NE(md.find("> - Documents: `images/c.pbm` (position 3): Mirran=2 (the first program's count: 1)"),
              std::string::npos)
        << md;
    EXPECT_NE(md.find("Cross-check: the programs **disagree on 1 image** (listed at the top), agree on 2."),
              std::string::npos)
        << md;
    // The context: machine, build, and the batch's record, as recorded.
    EXPECT_EQ(md.rfind("# Labelling benchmark report\n\nBatches run 2026-01-02T03:04:05Z to 2026-01-02T03:09:00Z "
                       "(UTC) on Imaginary CPU 9000.\n",
                       0),
              0u)
        << md;
    // The list is matched as one string, so a line added, dropped or moved within it fails the
    // test.
    EXPECT_NE(md.find("- CPU: Imaginary CPU 9000\n- Cores: 64 CPUs online, 32 cores in 2 packages\n"
                      "- Caches (CPU 0): L1d 32K, L3 65536K\n- Frequency governor: performance\n- Boost: off\n"
                      "- Memory: 512 GiB\n- Virtual machine: no hypervisor shown by the CPU\n"
                      "- Kernel: Linux 9.9.9-test #1 SMP x86_64\n"
                      "- Clock: CLOCK_MONOTONIC, read by the labellers in whole microseconds; resolution 1 ns\n"
                      "- Compiler: GNU 99.1\n- Build type: Release\n- Flags: -std=c++20 -O2\n- Commit: 0123abcd\n"),
              std::string::npos)
        << md;
    EXPECT_NE(md.find("| Documents | Varnel | /opt/bin/Varnel | ab12 | no |\n"), std::string::npos) << md;
    // The 39 bytes are three names of 13 bytes each, line feeds included. The last cell is the
    // record's start_utc, not its `started`.
    EXPECT_NE(md.find("| Documents | `images/document.txt`, cksum 1615290028, 39 bytes | 1 to 3 passes | "
                      "0.50 0.40 0.30 → 1.00 0.90 0.80 | none (LABELBENCH_CPU not set) | not recorded | tiny | 7 | "
                      "2026-01-02T03:04:05Z |"),
              std::string::npos)
        << md;

    // Per-image CSV: foreground and components named as such; per program
    // the minimum, median, spread and failed runs.
    const std::string csv = slurp(base + "report/documents_images.csv");
    EXPECT_EQ(csv.rfind("position,name,height,width,foreground,components,check,density,passes,"
                        "Varnel_min_ms,Varnel_median_ms,Varnel_iqr_ms,Varnel_cv,Varnel_failed,Dorvik_min_ms,",
                        0),
              0u)
        << csv;
    // 600 / (30 × 40) gives the density 0.5. Varnel's times 2, 2.5 and 3 have the minimum 2, the
    // median 2.5, quartiles 2.25 and 2.75 for a spread of 0.5, and a standard deviation of 0.5
    // over the mean of 2.5, which is 0.2. Dorvik's 3, 4 and 5 give 3, 4, 1 and 0.25 in the same
    // way. The 0 that ends each group counts the failed runs.
    EXPECT_NE(csv.find("\n2,images/b.pbm,30,40,600,5,agree,0.5,3,2,2.5,0.5,0.2,0,3,4,1,0.25,0,"), std::string::npos)
        << csv;
    EXPECT_NE(csv.find("\n3,images/c.pbm,30,40,700,1,disagree Mirran=2,"), std::string::npos) << csv;
    EXPECT_TRUE(isPng(base + "report/documents.png"));

    // The JSON file holds the same figures.
    const nlohmann::json json = readJson(base + "report/report.json");
    const nlohmann::json& set = json.at("sets").at(0);
    EXPECT_EQ(set.at("key"), "documents");
    // The JSON has typed values where the record has text: seed is a number, and each load line is
    // split into its three averages. The empty pinning stays as an empty string and is not left
    // out.
    nlohmann::json batch = {{"profile", "tiny"},
                            {"seed", 7},
                            {"pinning", ""},
                            {"load_before", {{"1min", 0.5}, {"5min", 0.4}, {"15min", 0.3}}},
                            {"load_after", {{"1min", 1.0}, {"5min", 0.9}, {"15min", 0.8}}},
                            {"started", "2026-01-02 03:04"}};
    // The other keys are expected just as parse_batch_context, taken from the report's own
    // sources, returns them. The comparison below is of the whole object, so a key too many fails
    // it as well.
    for (const auto& [key, value] : parse_batch_context(kRecordedMachine)) batch[key] = value;
    EXPECT_EQ(set.at("batch"), batch);
    EXPECT_EQ(set.at("list_cksum"), (nlohmann::json{{"crc", 1615290028u}, {"bytes", 39}}));
    // Images are indexed by position and programs by table order, both from 0: at(1) is image 2
    // and at(0) is Varnel, the figures of the CSV row above.
    EXPECT_EQ(set.at("images").at(1).at("programs").at(0).at("median_ms"), 2.5);
    EXPECT_EQ(set.at("images").at(1).at("programs").at(0).at("iqr_ms"), 0.5);
    EXPECT_EQ(set.at("images").at(2).at("check"), "disagree");
    EXPECT_EQ(set.at("images").at(0).at("components"), 4);
    EXPECT_EQ(set.at("summary").at(4).at("program"), "Quelto");
    EXPECT_EQ(set.at("summary").at(4).at("failed_runs"), 6);
    const nlohmann::json& varnel = set.at("summary").at(0);
    // Three blocks of one pass: each image's times averaged over the blocks
    // it has, Tessal's (4 + 23 / 3 + 2) over Varnel's (1 + 2.5 + 1).
    EXPECT_NEAR(varnel.at("ratio").get<double>(), (4 + 23.0 / 3 + 2) / 4.5, 1e-12);
    // The interval comes from resampling the blocks, so its ends are only required to enclose the
    // ratio, not to have given values.
    EXPECT_LE(varnel.at("ratio_low"), varnel.at("ratio"));
    EXPECT_GE(varnel.at("ratio_high"), varnel.at("ratio"));
    // Index 3 is Tessal, the reference itself: the member is there for it too, and is a boolean.
    EXPECT_TRUE(set.at("summary").at(3).at("within_noise").is_boolean());
    // A set without results keeps its place in the JSON and is marked as not present, just as the
    // Markdown says "No results" for it.
    EXPECT_EQ(json.at("sets").at(1).at("present"), false);
    EXPECT_NE(json.at("machine").at("clock").get<std::string>().find("CLOCK_MONOTONIC"), std::string::npos);
    EXPECT_EQ(json.at("machine").at("cpu"), "Imaginary CPU 9000");
    EXPECT_EQ(json.at("machine").at("kernel"), "Linux 9.9.9-test #1 SMP x86_64");
    EXPECT_EQ(json.at("build").at("commit"), "0123abcd");
    // The time is put together from start_utc and end_utc of the record, not read from the clock,
    // so making the report again later does not change it.
    EXPECT_EQ(json.at("made"), "2026-01-02T03:04:05Z to 2026-01-02T03:09:00Z (UTC)");
    EXPECT_EQ(json.at("floor_copies").at("last_level_cache_bytes"), 67108864);
    EXPECT_EQ(json.at("disagreements").at(0).at("name"), "images/c.pbm");
    EXPECT_EQ(json.at("disagreements").at(0).at("detail"), "Mirran=2");

    // The same results give the same report, intervals included.
    const ProcessResult again = runProcess({REPORT_PATH, "--no-charts", base});
    ASSERT_EQ(again.status, 0) << again.err;
    // Cuts out the line that begins "Against Tessal", with the line feed in front of it. The
    // search for its end starts at at + 1 because `at` is itself a line feed and would be found
    // again.
    const auto ratios = [](const std::string& text) {
        const size_t at = text.find("\nAgainst Tessal");
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at + 1) - at);
    };
    // Two reports without this line would both give "" and compare equal below, so it must be
    // there in the first.
    EXPECT_NE(ratios(md), "");
    EXPECT_EQ(ratios(again.out), ratios(md));
}

TEST(ReportProgram, NaturalImagesAndOneSizeOfRandomImages) {
    const std::string base = documentsBase();
    // The tiny profile's artificial set: random images of one size only.
    writeText(base + "images/artificial256_8192.txt",
              "images/artificial/random_256_0.2.pbm images/artificial/random_256_0.5.pbm "
              "images/artificial/granular_256_4_0.5.pbm\n");
    // Two passes over three images of 256 by 256 pixels. 13107 and 32768 of 65536 pixels are
    // densities of 0.2 and 0.5, so the density chart has two places on its axis while the size
    // chart has one.
    writeText(base + "resultadosArt.txt",
              "1,2,3,4,5,6,256,256,13107,1\n2,3,4,5,6,7,256,256,32768,2\n3,4,5,6,7,8,256,256,32768,3\n"
              "1.5,2,3,4,5,6,256,256,13107,1\n2,3,4,5,6,7,256,256,32768,2\n3,4,5,6,7,8,256,256,32768,3\n");
    writeText(base + "images/natural.txt", "images/natural/a.pbm\nimages/natural/b.pbm\n");
    // Tessal takes 2 and 4 ms here and Quelto 1 and 2. Quelto's mean and median are therefore 1.5,
    // and its ratio is 2.00.
    writeText(base + "resultadosNat.txt", "3,2,1,2,1,9,100,80,4000,1\n6,4,2,4,2,18,200,160,16000,2\n");
    const ProcessResult run = runProcess({REPORT_PATH, base});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("arning"), std::string::npos) << run.err;  // no empty x range
    const std::string& md = run.out;
    // Some of the searches below start from this offset, because the earlier sections hold table
    // rows of the same shape.
    const size_t natural = md.find("\n## Natural images\n");
    ASSERT_NE(natural, std::string::npos) << md;
    EXPECT_NE(md.find("2 images of images/natural.txt, 1 pass, results in resultadosNat.txt.", natural),
              std::string::npos)
        << md;
    // One pass: nothing to resample, so no interval and no verdict.
    EXPECT_NE(md.find("| Quelto | 1.500 | 1.500 | 2.00× |", natural), std::string::npos) << md;
    EXPECT_NE(md.find("- Quelto: 2.00×, no interval (one block of passes)\n"), std::string::npos) << md;
    // sTessal and Quelto have the same times, 1 and 2; the one that comes first in table order is
    // named.
    EXPECT_NE(md.find("**Natural images** (2 images, 1 pass). Fastest: **sTessal** by its figure alone (no interval "
                      "to tell it from the others)."),
              std::string::npos)
        << md;
    EXPECT_NE(md.find("![Natural images: mean time per program](natural.png)"), std::string::npos) << md;
    EXPECT_NE(md.find("Cross-check: not recorded (no resultadosNat.txt.check)."), std::string::npos) << md;
    // Each of the three sets has its chart of means, and the random images add a chart over
    // density and one over size.
    for (const char* png : {"documents", "artificial", "artificial_density", "artificial_size", "natural"})
        EXPECT_TRUE(isPng(base + "report/" + png + ".png")) << png;
    // These images have no cross-check file, so the components and check fields are empty but keep
    // their commas. 16000 / (200 × 160) is the 0.5 after them.
    EXPECT_NE(slurp(base + "report/natural_images.csv").find("\n2,images/natural/b.pbm,200,160,16000,,,0.5,1,6,"),
              std::string::npos);
    // The size chart's data keeps the floor column.
    const std::string sizes = slurp(base + "report/artificial_size.dat");
    // The first column is the size in megapixels: 256 × 256 pixels are 0.065536.
    EXPECT_NE(sizes.find("\"Mirran\" \"memory copy\"\n0.065536 "), std::string::npos) << sizes;
    // The fields are counted in the first data row. In the header the quoted "memory copy" holds a
    // space and would count as two.
    std::istringstream rows(sizes.substr(sizes.find('\n') + 1));
    std::string row;
    std::getline(rows, row);
    std::istringstream fields(row);
    int count = 0;
    for (std::string field; fields >> field;) ++count;
    EXPECT_EQ(count, 8) << row;  // megapixels, six programs, the floor
}

TEST(ReportProgram, ANameIsNeverThatOfAListNotRead) {
    const std::string base = documentsBase();
    // In the base folder form a missing list costs only the images' names. With --results the same
    // fault ends the run with status 1, as RefusesWhatItCannotRead shows.
    std::filesystem::remove(base + "images/document.txt");
    const ProcessResult run = runProcess({REPORT_PATH, "--no-charts", "--no-floor", base});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(base + "images/document.txt: No such file or directory"), std::string::npos) << run.err;
    // The usual sentence ties the results to their list, so it must not be printed when the list
    // gave no names.
    EXPECT_EQ(run.out.find("images of images/document.txt"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("3 images, 1 to 3 passes, results in resultadosDoc.txt. The list images/document.txt "
                           "could not be read (No such file or directory): the images are unnamed."),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("| Documents | not read |"), std::string::npos) << run.out;
}

TEST(ReportProgram, OneBatchOfItsOwn) {
    const std::string dir = testDir();
    std::filesystem::remove_all(dir + "mine-report");
    // The comma in the first name makes quotes necessary in the CSV file, while the Markdown table
    // shows the name as it is.
    writeText(dir + "mine.list", "images/my,page.pbm\nimages/other.pbm\n");
    // The header line names the programs in place of the usual six, so each row has two times
    // before height, width, foreground and position. The rows hold two passes, given image by
    // image rather than pass by pass.
    writeText(dir + "mine.txt",
              "# programs: Tessal,own\n2.0,1.0,8,8,10,1\n2.0,1.0,8,8,10,1\n4.0,2.0,8,8,20,2\n4.0,2.0,8,8,20,2\n");
    const ProcessResult run = runProcess({REPORT_PATH, "--results", dir + "mine.txt", "--list", dir + "mine.list",
                                          "--title", "Mine, at home", "--no-floor"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string out = dir + "mine-report/";
    EXPECT_EQ(slurp(out + "report.md"), run.out);
    EXPECT_NE(run.out.find("\n## Mine, at home\n\n2 images of " + dir + "mine.list, 2 passes, results in " + dir +
                           "mine.txt. Programs, from the results file's header: Tessal, own.\n"),
              std::string::npos)
        << run.out;
    // own's minima are 1 and 2, which gives 1.500 for mean and median, and Tessal takes twice as
    // long on both images. The passes are identical, so resampling finds the same ratio again and
    // the interval shrinks to a point.
    EXPECT_NE(run.out.find("| own | 1.500 | 1.500 | 2.00× (2.00–2.00) |"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Documents"), std::string::npos) << run.out;
    // The title also names the files: it is put in lower case, and the comma with its space
    // becomes a single underscore, as does the other space.
    const std::string csv = slurp(out + "mine_at_home_images.csv");
    EXPECT_NE(csv.find(",Tessal_min_ms,Tessal_median_ms,Tessal_iqr_ms,Tessal_cv,Tessal_failed,own_min_ms,"),
              std::string::npos)
        << csv;
    // The ratio on each image, with its interval, after every column before.
    EXPECT_NE(csv.find(",own_failed,floor_ms,own_vs_Tessal,own_vs_Tessal_low,own_vs_Tessal_high\n"), std::string::npos)
        << csv;
    // 10 / (8 × 8) is the density 0.15625, and the two empty fields before it stand for the absent
    // cross-check. Each program has five figures; then comes floor_ms, which is NaN under
    // --no-floor, and last the ratio with the two ends of its interval.
    EXPECT_NE(csv.find("\n1,\"images/my,page.pbm\",8,8,10,,,0.15625,2,2,2,0,0,0,1,1,0,0,0,NaN,2,2,2\n"),
              std::string::npos)
        << csv;
    // Two images: report.md has the table per image.
    EXPECT_NE(run.out.find("| Image | Tessal min / median (ms) | own min / median (ms) | own vs Tessal |\n"
                           "|---|---:|---:|---:|\n"
                           "| images/my,page.pbm | 2.000 / 2.000 | 1.000 / 1.000 | 2.00× (2.00–2.00) |\n"
                           "| images/other.pbm | 4.000 / 4.000 | 2.000 / 2.000 | 2.00× (2.00–2.00) |\n"),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(isPng(out + "mine_at_home.png"));
    const nlohmann::json json = readJson(out + "report.json");
    EXPECT_EQ(json.at("sets").at(0).at("title"), "Mine, at home");
    EXPECT_EQ(json.at("sets").at(0).at("programs").at(1), "own");
    EXPECT_EQ(json.at("sets").at(0).at("images").at(0).at("name"), "images/my,page.pbm");
    EXPECT_EQ(json.at("sets").at(0).at("summary").at(1).at("ratio"), 2.0);

    // --out and --context; the title defaults to the results file's name.
    writeText(dir + "elsewhere.context", "pinning=3\n");
    const ProcessResult placed =
        runProcess({REPORT_PATH, "--results", dir + "mine.txt", "--list", dir + "mine.list", "--out", dir + "placed",
                    "--context", dir + "elsewhere.context", "--no-charts", "--no-floor"});
    ASSERT_EQ(placed.status, 0) << placed.err;
    EXPECT_NE(placed.out.find("\n## mine\n"), std::string::npos) << placed.out;
    // The 3 stands only in elsewhere.context, so this cell shows that the record was taken from
    // --context.
    EXPECT_NE(placed.out.find("| CPU 3 (LABELBENCH_CPU=3) |"), std::string::npos) << placed.out;
    EXPECT_TRUE(std::filesystem::exists(dir + "placed/mine_images.csv"));
}

// Two batches of one list: two sets, and the two-batch figure in the
// headline. In the first `own` takes half of Tessal's time (2.000×), in the
// second a quarter (4.000×); both are points, so the change is 4 / 2 = 2.000
// (2.000–2.000), shown.
TEST(ReportProgram, TwoBatchesOfOneListGiveTheTwoBatchFigure) {
    const std::string dir = testDir();
    std::filesystem::remove_all(dir + "two");
    writeText(dir + "two.list", "images/a.pbm\nimages/b.pbm\n");
    writeText(dir + "two_a.txt",
              "# programs: Tessal,own\n2.0,1.0,8,8,10,1\n4.0,2.0,8,8,20,2\n2.0,1.0,8,8,10,1\n4.0,2.0,8,8,20,2\n");
    writeText(dir + "two_b.txt",
              "# programs: Tessal,own\n2.0,0.5,8,8,10,1\n4.0,1.0,8,8,20,2\n2.0,0.5,8,8,10,1\n4.0,1.0,8,8,20,2\n");
    // The one --list serves both results files, and the order of the --results options decides
    // which is batch 1 and which batch 2.
    const ProcessResult run =
        runProcess({REPORT_PATH, "--results", dir + "two_a.txt", "--results", dir + "two_b.txt", "--list",
                    dir + "two.list", "--title", "Two", "--out", dir + "two", "--no-charts", "--no-floor"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\n## Two, batch 1\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n## Two, batch 2\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("**Two batches of `" + dir + "two.list`**: Two, batch 1 and Two, batch 2."),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("- own: faster in both batches: 2.000× and 4.000×; second / first 2.000 (2.000–2.000), "
                           "the figure moved between the batches\n"),
              std::string::npos)
        << run.out;
    const nlohmann::json json = readJson(dir + "two/report.json");
    // The key is the set's title "Two, batch 1" in the form used for file names, so the JSON entry
    // can be matched with files such as two_batch_2_images.csv.
    EXPECT_EQ(json.at("two_batches").at(0).at("first"), "two_batch_1");
    EXPECT_EQ(json.at("two_batches").at(0).at("programs").at(0).at("change").at("ratio"), 2.0);
    EXPECT_TRUE(std::filesystem::exists(dir + "two/two_batch_2_images.csv"));
    // A third batch, one file twice, or a record for two batches are refused.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } refused[] = {
        {{"--results", dir + "two_a.txt", "--results", dir + "two_b.txt", "--results", dir + "two_a.txt"},
         "--results at most twice"},
        {{"--results", dir + "two_a.txt", "--results", dir + "two_a.txt"}, "--results twice names one file"},
        {{"--results", dir + "two_a.txt", "--results", dir + "two_b.txt", "--context", dir + "two_a.txt"},
         "--context goes with one --results"},
    };
    for (const auto& r : refused) {
        std::vector<std::string> argv = {REPORT_PATH, "--no-charts", "--no-floor", "--list", dir + "two.list"};
        argv.insert(argv.end(), r.args.begin(), r.args.end());
        const ProcessResult refusal = runProcess(argv);
        // Status 2 refuses the command line itself: here every file that is named exists and can
        // be read.
        EXPECT_EQ(refusal.status, 2) << r.message;
        // Only the start of standard error is compared, so that a hint such as "Try 'report
        // --help'." may follow the message.
        EXPECT_EQ(refusal.err.rfind("report: " + r.message, 0), 0u) << refusal.err;
    }
}

TEST(ReportProgram, RefusesWhatItCannotRead) {
    const std::string dir = testDir();
    writeText(dir + "list.txt", "a.pbm\n");
    writeText(dir + "results.txt", "1,1,1,1,1,1,4,4,0,1\n");
    // No process writes to this FIFO, so a plain open for reading would block without end.
    mkfifo((dir + "fifo").c_str(), 0600);
    std::filesystem::create_directories(dir + "folder");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::string report = REPORT_PATH;
    // Status 1 stands for a file or folder that cannot be used, with its path in the message, and
    // status 2 for a command line that is wrong. The two forms exclude each other: a base folder
    // takes neither --results nor the options that go with it.
    const Case cases[] = {
        {{"--results", dir + "folder", "--list", dir + "list.txt"}, 1, dir + "folder: is a folder, not a file"},
        {{"--results", dir + "fifo", "--list", dir + "list.txt"}, 1, dir + "fifo: not a regular file"},
        {{"--results", dir + "results.txt", "--list", dir + "fifo"}, 1, dir + "fifo: not a regular file"},
        {{"--results", dir + "results.txt", "--list", dir + "none.txt"},
         1,
         dir + "none.txt: No such file or directory"},
        {{"--results", dir + "none.txt", "--list", dir + "list.txt"}, 1, dir + "none.txt: No such file or directory"},
        {{"--results", dir + "results.txt"}, 2, "--results needs --list"},
        {{"--list", dir + "list.txt", dir}, 2, "--list, --title and --context go with --results"},
        {{"--results", dir + "results.txt", "--list", dir + "list.txt", dir},
         2,
         "a base folder or --results, not both"},
        {{"--colour", dir}, 2, "unknown option --colour"},
        {{dir, dir + "empty/"}, 2, "one base folder only"},
        {{dir, "--out"}, 2, "option --out needs a value\nTry 'report --help'.\n"},
        {{dir + "empty/"}, 1, "no results file in " + dir + "empty/"},
    };
    // The folder has to exist, or the last case would test a missing folder instead of one without
    // results.
    std::filesystem::create_directories(dir + "empty");
    for (const Case& c : cases) {
        // Under a time limit: a FIFO must be refused, not waited on.
        std::vector<std::string> argv = {"/usr/bin/timeout", "20", report, "--no-charts", "--no-floor"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProcessResult run = runProcess(argv);
        // timeout exits with 124 when it has to stop the program, so a run that hangs on a FIFO
        // fails here and does not hold up the tests.
        EXPECT_EQ(run.status, c.status) << c.message << ": " << run.err;
        EXPECT_EQ(run.err.rfind("report: " + c.message, 0), 0u) << run.err;
        // A refused run prints no part of a report, which matters to a caller that redirects
        // standard output into a file.
        EXPECT_EQ(run.out, "") << c.message;
    }
    const ProcessResult help = runProcess({report, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: report [--out DIR]", 0), 0u) << help.out;
    for (const char* option : {"--results FILE", "--list FILE", "--title TITLE", "--context FILE", "--compare FILE",
                               "--out DIR", "--no-charts", "--no-floor"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    // A folder where the main job's results file should be.
    const std::string base = dir + "base/";
    // A results file that is missing only leaves its section without results, but a folder of that
    // name ends the run with status 1.
    std::filesystem::create_directories(base + "resultadosDoc.txt");
    const ProcessResult folder = runProcess({report, "--no-charts", "--no-floor", base});
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err, "report: " + base + "resultadosDoc.txt: is a folder, not a file\n");
}

// A record written before the driver recorded its machine, build and floor:
// the report still comes, and says "not recorded" for each.
TEST(ReportProgram, AnOlderRecordGivesAReportThatSaysNotRecorded) {
    // The record from documentsBase() has the batch's own keys, such as seed and pinning, and none
    // of those in kRecordedMachine.
    const std::string base = documentsBase();
    const ProcessResult run = runProcess({REPORT_PATH, "--no-charts", base});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string& md = run.out;
    EXPECT_EQ(md.rfind("# Labelling benchmark report\n\nBatches run at times not recorded.\n", 0), 0u) << md;
    // The line feed and the dash in front tie each match to a whole list item, so "CPU" cannot be
    // satisfied by the line "Caches (CPU 0)".
    for (const char* label : {"CPU", "Cores", "Caches (CPU 0)", "Frequency governor", "Boost", "Memory",
                              "Virtual machine", "Kernel", "Clock", "Compiler", "Build type", "Flags", "Commit"})
        EXPECT_NE(md.find(std::string("\n- ") + label + ": not recorded\n"), std::string::npos) << label;
    EXPECT_NE(md.find("> Floor not timed: Documents: not recorded by its batch.\n"), std::string::npos) << md;
    // The floor is taken from the record and not timed by the report, so without recorded times
    // the row stays in the table with dashes and 0 of 3 images.
    EXPECT_NE(md.find("| *memory copy (floor)* | – | – | – | – | – | 0 of 3 |"), std::string::npos) << md;
    EXPECT_NE(md.find("least twice the last-level cache (not recorded) passes"), std::string::npos) << md;
    EXPECT_NE(md.find("| none (LABELBENCH_CPU not set) | not recorded | tiny |"), std::string::npos) << md;
    // With no program.N keys in the record the table of programs is left out altogether, not
    // filled with "not recorded".
    EXPECT_EQ(md.find("The programs the batches ran"), std::string::npos) << md;
    const nlohmann::json json = readJson(base + "report/report.json");
    EXPECT_EQ(json.at("made"), "not recorded");
    EXPECT_EQ(json.at("machine").at("cpu"), "not recorded");
}

// The report is a function of its files alone: it opens nothing under /proc
// or /sys, starts no program but gnuplot, and gives the same bytes under
// another time zone and from another folder.
TEST(ReportProgram, ReadsNothingOfTheMachineAndGivesTheSameBytesAnywhere) {
    const std::string base = documentsBase();
    writeText(base + "resultadosDoc.txt.context", slurp(base + "resultadosDoc.txt.context") + kRecordedMachine);
    // The two runs differ in time zone and working folder, so equal bytes mean that neither finds
    // its way into the report. The second run starts in "/", which works only if `base` and
    // REPORT_PATH are absolute paths.
    ProcessOptions inTokyo;
    inTokyo.env = {"TZ=Asia/Tokyo"};
    inTokyo.dir = testDir();
    ASSERT_EQ(runProcess({REPORT_PATH, base}, inTokyo).status, 0);
    // Both files are read before the second run, which writes into the same folder and replaces
    // them.
    const std::string md = slurp(base + "report/report.md"), json = slurp(base + "report/report.json");
    ProcessOptions elsewhere;
    elsewhere.env = {"TZ=America/Los_Angeles"};
    elsewhere.dir = "/";
    ASSERT_EQ(runProcess({REPORT_PATH, base}, elsewhere).status, 0);
    EXPECT_EQ(slurp(base + "report/report.md"), md);
    EXPECT_EQ(slurp(base + "report/report.json"), json);

    // The sanitizers' runtime reads /proc itself, and cannot run traced.
    if (kSanitized) GTEST_SKIP() << "the trace is left to the plain build";
    const ProcessResult found = runProcess({"/bin/sh", "-c", "command -v strace"});
    // Skipping leaves the comparisons above in force; a failure they recorded still counts, and
    // only the trace is dropped.
    if (found.status != 0) GTEST_SKIP() << "strace is not installed (.ci/packages names it)";
    // The output of command -v ends in a line feed, which must not become part of the path to
    // start.
    const std::string strace = found.out.substr(0, found.out.find('\n'));
    const std::string trace = testDir() + "trace";
    // -f follows child processes and, together with -o, starts each line with the process id that
    // the loop below relies on. Only open, openat and execve are traced, so the loop has just two
    // kinds of call to tell apart.
    const ProcessResult run =
        runProcess({strace, "-f", "-qq", "-o", trace, "-e", "trace=open,openat,execve", REPORT_PATH, base}, inTokyo);
    ASSERT_EQ(run.status, 0) << run.err;
    std::set<std::string> gnuplots;  // the processes that became gnuplot
    size_t execs = 0, opened = 0;
    std::istringstream lines(slurp(trace));
    for (std::string line; std::getline(lines, line);) {
        const std::string pid = line.substr(0, line.find(' '));
        if (line.find(" execve(") != std::string::npos) {
            ++execs;
            const bool reportItself = line.find(std::string("execve(\"") + REPORT_PATH + "\"") != std::string::npos;
            const bool gnuplot = line.find("/gnuplot\"") != std::string::npos;
            EXPECT_TRUE(reportItself || gnuplot) << line;
            // A search along PATH leaves failed execve lines as well, and only a result of 0 turns
            // the process into gnuplot. From that line on the opens of this process are gnuplot's
            // own and are not held against the report.
            if (gnuplot && line.find("= 0") != std::string::npos) gnuplots.insert(pid);
        } else if (!gnuplots.count(pid) && line.find("open") != std::string::npos) {
            ++opened;
            // The opening quote ties the match to the start of the path, so a file further down in
            // some folder named proc would not count.
            EXPECT_EQ(line.find("\"/proc/"), std::string::npos) << line;
            EXPECT_EQ(line.find("\"/sys/"), std::string::npos) << line;
        }
    }
    // A single gnuplot process serves the whole run. With the start of the report itself that
    // makes at least two execve lines; failed tries along PATH may add more, which is why the next
    // check sets only a lower bound.
    EXPECT_EQ(gnuplots.size(), 1u);
    EXPECT_GE(execs, 2u);
    EXPECT_GT(opened, 3u);  // the trace saw the report's own files
    EXPECT_EQ(slurp(base + "report/report.md"), md);
}

TEST(ReportProgram, HostileResultsLines) {
    const std::string dir = testDir();
    writeText(dir + "list.txt", "a.pbm b.pbm c.pbm d.pbm e.pbm\n");
    // The last field is the image's position in the list. 46341 × 46341 is 2147488281 and 46340 ×
    // 46340 is 2147395600, so the two sizes lie on either side of 2147483647, the largest 32-bit
    // signed integer.
    writeText(dir + "results.txt",
              "1e308,1,1,1,1,1,8,8,10,1\n"  // an absurd time: a failed run
              "-5,1,1,1,1,1,8,8,10,1\n"     // and a negative one
              "2,1,1,1,1,1,8,8,10,1\n"
              "1,1,1,1,1,1,46341,46341,0,2\n"  // more pixels than an image may have
#if !defined(__SANITIZE_ADDRESS__)
              "1,1,1,1,1,1,46340,46340,0,3\n"  // a possible size, but two 8 GiB arrays for the floor
#endif
              "1,1,1,1,1,1,16,16,10,4\n"
              "nan,nan,nan,nan,nan,nan,0,0,0,5\n");  // an image the driver could not read
    // Under an address-space limit of 3 GiB the floor must not even try the
    // 8 GiB arrays (the sanitizer runtime needs more address space).
    std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -v 3145728 && exec \"$@\"", "sh"};
#if defined(__SANITIZE_ADDRESS__)
    argv = {};
#endif
    // These follow the "sh" above, which becomes the shell's $0, so "$@" is the report with its
    // options and exec puts it in the shell's place under the same limit. With the address
    // sanitizer argv is empty at this point and the report is started directly.
    for (const std::string& arg : std::vector<std::string>{REPORT_PATH, "--results", dir + "results.txt", "--list",
                                                           dir + "list.txt", "--no-charts"})
        argv.push_back(arg);
    const ProcessResult run = runProcess(argv);
    ASSERT_EQ(run.status, 0) << run.err;
    // The one malformed line is that of 46341 × 46341. The 0 × 0 line is not malformed: it stands
    // for an image whose runs all failed.
    EXPECT_NE(run.err.find("1 malformed lines left out"), std::string::npos) << run.err;
    // The two are 1e308 and -5. The nan values are not among them, since nan is how a results file
    // marks a failed run.
    EXPECT_NE(run.err.find("2 times that cannot be a run's counted as failed runs"), std::string::npos) << run.err;
    // No record: the floor is said not recorded, and nothing is copied.
    EXPECT_NE(run.out.find("> Floor not timed: results: not recorded by its batch.\n"), std::string::npos) << run.out;
    // Varnel's two impossible times are failed runs, not its fastest.
    const size_t varnel = run.out.find("\n| Varnel | ");
    ASSERT_NE(varnel, std::string::npos) << run.out;
    // The row is taken from after the line feed that was part of the match up to the next one, so
    // the two checks below cannot match text of another program.
    const std::string row = run.out.substr(varnel + 1, run.out.find('\n', varnel + 1) - varnel - 1);
    EXPECT_NE(row.find(" | 3 of "), std::string::npos) << row;            // and the unreadable image's nan
    // Varnel's minima are 2 for image 1 and 1 for images 3 and 4, a mean of 1.333. With the
    // address sanitizer image 3 is not in the file and the mean is 1.5, so only the common start
    // "1." is compared.
    EXPECT_EQ(row.rfind("| Varnel | 1.", 0), 0u) << row;                  // a mean of 2 and 1s
    EXPECT_EQ(run.out.find("0000000000"), std::string::npos) << run.out;  // no 308-digit number
    EXPECT_EQ(run.err.find("no pixels"), std::string::npos) << run.err;   // nor a floor for no size
    EXPECT_EQ(run.out.find("| 0 × 0 |"), std::string::npos) << run.out;
}

}  // namespace

namespace {

// The documents' base with the batches of Tessal, pTessal and psTessal at 1
// and 4 threads over two images; the second batch's record names another
// count than its file.
std::string threadsBase() {
    const std::string base = documentsBase();
    writeText(base + "images/threads.txt", "images/r.pbm images/p.pbm\n");
    const std::string header = "# programs: Tessal,pTessal,psTessal\n";
    writeText(base + "resultadosThreads_1.txt", header +
                                                    "8.000000,8.000000,10.000000,10,10,50,1\n"
                                                    "2.000000,2.000000,2.000000,12,10,60,2\n");
    writeText(base + "resultadosThreads_1.txt.context",
              "pinning=\nthreads=1\nload_start=1.0 1.0 1.0\nload_before=1.0 1.0 1.0\nload_after=2.0 2.0 2.0\n");
    // The third line is a second pass over image 1. Its 9 and 3 lie above the minima 8 and 2, and
    // its nan is a failed run, so the speed-ups remain those of the first pass.
    writeText(base + "resultadosThreads_4.txt", header +
                                                    "8.000000,2.000000,4.000000,10,10,50,1\n"
                                                    "2.000000,0.500000,1.000000,12,10,60,2\n"
                                                    "9.000000,3.000000,nan,10,10,50,1\n");
    // The report goes by the 4 in the file's name, and the 3 recorded here leads only to a note.
    // The record has no load lines either, which gives the dashes in that row.
    writeText(base + "resultadosThreads_4.txt.context", "pinning=\nthreads=3\n");
    return base;
}

}  // namespace

TEST(ReportProgram, ThreadsSectionGivesSpeedUpsPerThreadCountBesideTheCopy) {
    const std::string base = threadsBase();
    const ProcessResult run = runProcess({REPORT_PATH, "--no-floor", "--no-charts", base});
    ASSERT_EQ(run.status, 0) << run.err;
    const size_t at = run.out.find("\n## Threads\n");
    ASSERT_NE(at, std::string::npos) << run.out;
    // The piece runs from the heading to the end of the report, so the check below that a text is
    // absent covers all that follows the heading.
    const std::string section = run.out.substr(at);
    // Geometric means over the images of Tessal's minimum over the program's.
    EXPECT_NE(section.find("| 1 | 1.00× | 1.00 | 0.89× | 0.89 | – | – | – | 2 | 1.0 1.0 1.0 → 2.0 2.0 2.0 |\n"),
              std::string::npos)
        << section;
    // pTessal has 8 / 2 and 2 / 0.5, both 4, and 4 over 4 threads is 1.00; psTessal has 8 / 4 and
    // 2 / 1, both 2, and 2 / 4 is 0.50. In the row of 1 thread above, psTessal's 0.89 is the
    // square root of 0.8 × 1.
    EXPECT_NE(section.find("| 4 | 4.00× | 1.00 | 2.00× | 0.50 | – | – | – | 2 | – → – |\n"), std::string::npos)
        << section;
    EXPECT_NE(section.find("Note: the batch of 4 threads recorded threads=3."), std::string::npos) << section;
    EXPECT_EQ(section.find("recorded threads=1"), std::string::npos) << section;
    // Here the speed-ups stand per image, without the mean: 8 / 10 gives psTessal 0.80 on the
    // first image. An image's name is printed in its first row only.
    EXPECT_NE(section.find("| images/r.pbm | 1 | 8.000 | 8.000 | 1.00× | 10.000 | 0.80× | – |\n"
                           "|  | 4 | 8.000 | 2.000 | 4.00× | 4.000 | 2.00× | – |\n"
                           "| images/p.pbm | 1 | 2.000 | 2.000 | 1.00× | 2.000 | 1.00× | – |\n"),
              std::string::npos)
        << section;

    // With the copies the batch of 4 recorded and the chart drawn: one
    // thread's copy is the copy's own yardstick, here 2 and 4 times slower
    // than the copy by 4 threads on the two images.
    writeText(base + "resultadosThreads_4.txt.context",
              "pinning=\nthreads=3\ncopy_threads=4\ncopy.1.10x10=0.8\ncopy.4.10x10=0.4\ncopy.1.10x12=1\n"
              "copy.4.10x12=0.25\n");
    // This run has no --no-floor, so the columns of the copy are filled. The record's keys give
    // width by height: the image with 12,10 in the results file is 10x12 there.
    const ProcessResult timed = runProcess({REPORT_PATH, base});
    ASSERT_EQ(timed.status, 0) << timed.err;
    const std::string copies = timed.out.substr(timed.out.find("## Threads"));
    // The batch of 1 thread recorded no copies of its own; its yardstick is copy.1 from the record
    // of the batch of 4.
    EXPECT_NE(copies.find("| 1 | 1.00× | 1.00 | 0.89× | 0.89 | 1.00× | 1.00 | 0.89 | 2 |"), std::string::npos)
        << copies;
    // The copy gains 0.8 / 0.4 = 2 and 1 / 0.25 = 4, whose geometric mean is the square root of 8,
    // 2.83. Set against that, pTessal's 4.00 gives 1.41 and psTessal's 2.00 gives 0.71.
    EXPECT_NE(copies.find("| 4 | 4.00× | 1.00 | 2.00× | 0.50 | 2.83× | 1.41 | 0.71 | 2 |"), std::string::npos)
        << copies;
    EXPECT_NE(copies.find("| images/r.pbm | 1 | 8.000 | 8.000 | 1.00× | 10.000 | 0.80× | 0.800 |\n"
                          "|  | 4 | 8.000 | 2.000 | 4.00× | 4.000 | 2.00× | 0.400 |\n"),
              std::string::npos)
        << copies;
    EXPECT_NE(timed.out.find("![Speed-up over Tessal against the thread count](threads.png)"), std::string::npos);
    EXPECT_TRUE(isPng(base + "report/threads.png"));
}

TEST(ReportProgram, ThreadsSectionSaysWhyTheMainJobLeftItOut) {
    const std::string base = documentsBase();
    // With neither thread results nor a .skipped file in the folder, the section is left out
    // without a word. The second run uses the same folder, so the file written in between is the
    // only difference.
    ProcessResult run = runProcess({REPORT_PATH, "--no-floor", "--no-charts", base});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("## Threads"), std::string::npos) << run.out;
    writeText(base + "resultadosThreads.skipped", "the main job may use 2 CPUs here, and a curve needs 4\n");
    run = runProcess({REPORT_PATH, "--no-floor", "--no-charts", base});
    ASSERT_EQ(run.status, 0) << run.err;
    // The text of the .skipped file is set into a sentence: its closing line feed is dropped and a
    // full stop is added.
    EXPECT_NE(run.out.find("\n## Threads\n\nLeft out by the main job: the main job may use 2 CPUs here, and a curve "
                           "needs 4.\n"),
              std::string::npos)
        << run.out;
}
