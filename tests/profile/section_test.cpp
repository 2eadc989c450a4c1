// The report's profile section: labelprofile's CSV read back, the counts per
// pixel and the stage sums it shows, and what it says when a file is wrong.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/support/images.h"
#include "tests/support/process.h"
#include "tools/report/profile_section.h"
#include "tools/report/report.h"

namespace {

// Gives the running test a folder of its own, named after its suite and test, so tests don't read
// each other's CSV files. It must be called from inside a test body, since the current test's info
// is null elsewhere. The path ends in a slash, which lets callers append a file name directly.
std::string scratch() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string dir = std::string(WORK_DIR) + info->test_suite_name() + "." + info->name() + "/";
    // Removed before it is made again: files left by an earlier run would otherwise still be
    // there, such as a profile_documents.csv that a section could pick up.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "images");
    return dir;
}

// 24 columns, without the image name. The name has to come last, after the optional hardware
// columns, so each user of this string appends those and ",image" itself; without hardware columns
// a row then has 25 fields.
const char* const kHeader =
    "position,program,width,height,foreground,ok,time_ms,probed_ms,stage1,stage1_ms,stage2,stage2_ms,stage3,"
    "stage3_ms,pixel_reads,label_reads,label_writes,new_labels,joins,same_class,provisional,components,blocks,"
    "pixel_tests";

// Two images of 100 x 10 and 50 x 20 pixels (1000 each), two programs.
std::string twoImages(const std::string& hardwareHeader, const std::string& hardware1, const std::string& hardware2) {
    // The hardware arguments are spliced in just before the image name, so each must start with a
    // comma and hold as many values as hardwareHeader has columns. Both programs get the same
    // hardware values for an image. Mirran has a single stage: its four other stage fields are
    // empty, and its blocks and pixel_tests are 0.
    return std::string("# labelprofile: minimum over 3 repetitions\n") +
           (hardwareHeader.empty() ? "# hardware counters: not offered here (no PMU)\n"
                                   : "# hardware counters: user space, per run\n") +
           "# uniform tests per block: Tessal 6.36926\n" + kHeader + hardwareHeader + ",image\n" +
           "1,Tessal,100,10,300,1,0.5,0.6,first pass,0.25,flattening,0.05,final pass,0.25,"
           "1500,300,200,10,4,2,10,6,200,900" +
           hardware1 + ",images/a,b.pbm\n" + "1,Mirran,100,10,300,1,0.9,0.9,scan,0.9,,,,,2000,500,300,6,0,0,6,6,0,0" +
           hardware1 + ",images/a,b.pbm\n" +
           "2,Tessal,50,20,500,1,0.7,0.8,first pass,0.35,flattening,0.05,final pass,0.35,"
           "2500,700,400,20,10,0,20,10,200,1100" +
           hardware2 + ",images/c.pbm\n" + "2,Mirran,50,20,500,1,1.1,1.1,scan,1.1,,,,,4000,900,500,10,0,0,10,10,0,0" +
           hardware2 + ",images/c.pbm\n";
}

TEST(ProfileSection, ANameLastIsReadQuotedOrAsOlderVersionsWroteIt) {
    const std::string dir = scratch();
    std::string text = twoImages("", "", "");
    // The step of 20 passes the replacement, which is 18 characters long, and stays well inside
    // the next row, so no name is skipped.
    for (size_t at = 0; (at = text.find(",images/a,b.pbm\n", at)) != std::string::npos; at += 20)
        text.replace(at, 16, ",\"images/a,b.pbm\"\n");
    // Replaces the first match alone, Tessal's row for the second image. Mirran's row keeps the
    // plain name, so one file holds both quoted and unquoted names.
    text.replace(text.find(",images/c.pbm\n"), 14, ",\"say \"\"c\"\"\n.pbm\"\n");  // a line break in a name
    // The stream is a temporary that ends with this statement, which flushes and closes the file
    // before it is read back.
    std::ofstream(dir + "p.csv") << text;
    ProfileData data;
    std::string error;
    ASSERT_TRUE(read_profile(dir + "p.csv", data, error)) << error;
    ASSERT_EQ(data.rows.size(), 4u);
    EXPECT_EQ(data.rows[0].image, "images/a,b.pbm");
    EXPECT_EQ(data.rows[1].image, "images/a,b.pbm");
    EXPECT_EQ(data.rows[2].image, "say \"c\"\n.pbm");
    EXPECT_EQ(data.rows[3].image, "images/c.pbm");  // unquoted, as before
    // An older name with a quote inside it (5" for inches) opens no quoted
    // field: each row stays one record.
    text = twoImages("", "", "");
    for (size_t at = 0; (at = text.find(",images/c.pbm\n", at)) != std::string::npos; at += 17)
        text.replace(at, 14, ",images/5\" c.pbm\n");
    std::ofstream(dir + "p.csv") << text;
    // Reads into the same data as before, which still holds four rows. A count of four afterwards,
    // not eight, shows that a read replaces the earlier rows.
    ASSERT_TRUE(read_profile(dir + "p.csv", data, error)) << error;
    ASSERT_EQ(data.rows.size(), 4u);
    EXPECT_EQ(data.rows[2].image, "images/5\" c.pbm");
    EXPECT_EQ(data.rows[3].image, "images/5\" c.pbm");
}

TEST(ProfileSection, ReadsTheRowsBack) {
    const std::string dir = scratch();
    std::ofstream(dir + "p.csv") << twoImages("", "", "");
    ProfileData data;
    std::string error;
    ASSERT_TRUE(read_profile(dir + "p.csv", data, error)) << error;
    ASSERT_EQ(data.rows.size(), 4u);
    EXPECT_EQ(data.rows[0].image, "images/a,b.pbm");
    EXPECT_EQ(data.rows[0].stages.size(), 3u);
    // Mirran's empty stage2 and stage3 fields make no stage entries, so the vector's length is the
    // number of stages the program really has.
    EXPECT_EQ(data.rows[1].stages.size(), 1u);
    EXPECT_EQ(data.rows[2].counts.at("pixel_tests"), 1100);
    // This figure comes from a "#" line above the header, not from a column.
    EXPECT_DOUBLE_EQ(data.uniformTestsPerBlock.at("Tessal"), 6.36926);
    EXPECT_TRUE(data.hardwareColumns.empty());
}

// Counts per pixel are totals over the images by their pixels; tests per
// block by blocks: Tessal (900 + 1100) / 400 = 5.
TEST(ProfileSection, CountsPerPixelStagesAndTheReading) {
    const std::string dir = scratch();
    std::ofstream(dir + "profile_documents.csv") << twoImages("", "", "");
    // Both images have 1000 pixels, so the copy-time callback gives 0.125 for each and the floor's
    // mean is 0.125 too. A call with any other size would return 0 and pull that mean down.
    const ProfileSection section = profile_section(dir + "profile_documents.csv", "documents", "Documents", dir, true,
                                                   [](int32_t h, int32_t w) { return h * w == 1000 ? 0.125 : 0.0; });
    const std::string& md = section.markdown;
    // Over 2000 pixels: reads (1500 + 2500) / 2000 = 2, label reads 1000 / 2000 = 0.5, joins 14 /
    // 2000 = 0.007. The 15 and 8 are means per image instead: provisional labels (10 + 20) / 2 and
    // components (6 + 10) / 2.
    EXPECT_NE(md.find("| Tessal | 2 | 0.5 | 0.3 | 0.015 | 0.007 | 0.001 | 15 | 8 | 5 |"), std::string::npos) << md;
    // Mirran counts no blocks, so its tests per block would divide by zero; the cell shows a dash.
    EXPECT_NE(md.find("| Mirran | 3 | 0.7 | 0.4 | 0.008 | 0 | 0 | 8 | 8 | – |"), std::string::npos) << md;
    // Times in the report's own format.
    EXPECT_NE(md.find("| Tessal | first pass " + format_ms(0.3) + " · flattening " + format_ms(0.05) +
                      " · final pass " + format_ms(0.3) + " | " + format_ms(0.65) + " | " + format_ms(0.7) + " | " +
                      format_ms(0.6) + " |"),
              std::string::npos)
        << md;
    EXPECT_NE(md.find("| *memory copy (floor)* | – | " + format_ms(0.125) + " |"), std::string::npos) << md;
    EXPECT_NE(md.find("On the document pages the trees tested Tessal 5 pixels per block, against 6.37"),
              std::string::npos)
        << md;
    EXPECT_NE(md.find("Hardware counters: not offered here (no PMU)."), std::string::npos) << md;
    ASSERT_EQ(section.charts.size(), 1u);
    EXPECT_EQ(section.charts[0].dataFile, "documents_stages.dat");
    // The columns are the three stage means, then the floor. First pass is (0.25 + 0.35) / 2 =
    // 0.3. Programs have 0 in the floor column and the floor has 0 in the stage columns, so
    // stacking the columns never mixes the two.
    EXPECT_NE(section.charts[0].dataText.find("\"Tessal\" 0.3 0.05 0.3 0\n"), std::string::npos)
        << section.charts[0].dataText;
    EXPECT_NE(section.charts[0].dataText.find("floor 0 0 0 0.125\n"), std::string::npos) << section.charts[0].dataText;
    EXPECT_NE(section.charts[0].script.find("rowstacked"), std::string::npos);
}

// A stage too thin to see at the chart's scale (under 1.5% of the tallest
// bar: flattening at 0.001 ms beside Mirran's 1 ms) has no key entry and is
// named in the title; the ones that show keep theirs, and the floor's bar
// carries its time.
TEST(ProfileSection, StageChartKeysOnlyTheStagesThatShow) {
    const std::string dir = scratch();
    std::string csv = twoImages("", "", "");
    // Searching from the start each time still ends, because the replacement no longer contains
    // the text searched for.
    for (size_t at; (at = csv.find(",flattening,0.05,")) != std::string::npos;)
        csv.replace(at, 17, ",flattening,0.001,");
    std::ofstream(dir + "profile_documents.csv") << csv;
    const ProfileSection section = profile_section(dir + "profile_documents.csv", "documents", "Documents", dir, true,
                                                   [](int32_t h, int32_t w) { return h * w == 1000 ? 0.125 : 0.0; });
    ASSERT_EQ(section.charts.size(), 1u);
    const std::string& script = section.charts[0].script;
    // A key entry belongs to a stage's place, not to one program, so it lists the different names
    // the programs give that stage.
    EXPECT_NE(script.find("title 'stage 1: first pass, scan'"), std::string::npos) << script;
    EXPECT_NE(script.find("title 'stage 3: final pass'"), std::string::npos) << script;
    EXPECT_EQ(script.find("title 'stage 2"), std::string::npos) << script;
    // The thin stage is still drawn, from column 3 of the data; it merely has no title.
    EXPECT_NE(script.find("using 3 lc rgb '#ff7f0e' notitle"), std::string::npos) << script;
    EXPECT_NE(script.find("'too thin to show: stage 2 (flattening) at most 0.001 ms'"), std::string::npos) << script;
    EXPECT_NE(script.find("title 'memory copy (floor)'"), std::string::npos) << script;
    EXPECT_NE(script.find("with labels"), std::string::npos) << script;
    // The range leaves room above the tallest bar, Mirran's 1 ms.
    EXPECT_NE(script.find("set yrange [0:1.1]"), std::string::npos) << script;
    // With every stage showing (the first test's data), every stage has its entry.
    std::ofstream(dir + "profile_documents.csv") << twoImages("", "", "");
    // Flattening is back at 0.05 ms, above the 0.015 ms that is 1.5% of Mirran's 1 ms bar.
    const ProfileSection shown =
        profile_section(dir + "profile_documents.csv", "documents", "Documents", dir, true, nullptr);
    ASSERT_EQ(shown.charts.size(), 1u);
    EXPECT_NE(shown.charts[0].script.find("title 'stage 2: flattening'"), std::string::npos) << shown.charts[0].script;
    EXPECT_EQ(shown.charts[0].script.find("too thin"), std::string::npos) << shown.charts[0].script;
}

// Another set's line names the document pages' figure beside its own.
TEST(ProfileSection, OtherSetsCompareWithTheDocumentPages) {
    const std::string dir = scratch();
    // The call below is given only the artificial set's file and this folder, so the document
    // pages' figure of 5 has to come from this second file.
    std::ofstream(dir + "profile_documents.csv") << twoImages("", "", "");
    std::string random = twoImages("", "", "");
    for (const char* name : {"images/a,b.pbm", "images/c.pbm"})
        for (size_t at = random.find(name); at != std::string::npos; at = random.find(name, at + 1))
            random.replace(at, std::strlen(name), "images/random_64_0.5.pbm");
    // The first ",900," is pixel_tests in Tessal's first row. Mirran's last row has a 900 as well,
    // under label_reads, which must stay as it is.
    random.replace(random.find(",900,"), 5, ",500,");  // Tessal: (500 + 1100) / 400 tests per block
    std::ofstream(dir + "profile_artificial.csv") << random;
    const std::string md =
        profile_section(dir + "profile_artificial.csv", "artificial", "Artificial images", dir, false, nullptr)
            .markdown;
    EXPECT_NE(md.find("On the random images the trees tested Tessal 4 pixels per block (5 on the document pages), "
                      "against 6.37 on uniformly random blocks"),
              std::string::npos)
        << md;
}

TEST(ProfileSection, HardwareColumnsWhenCounted) {
    const std::string dir = scratch();
    std::ofstream(dir + "p.csv") << twoImages(",cycles,instructions,branch_misses", ",4000,8000,20", ",6000,9000,40");
    const ProfileSection section = profile_section(dir + "p.csv", "x", "X", dir, false, nullptr);
    EXPECT_NE(section.markdown.find("| cycles | instructions | branch misses |"), std::string::npos)
        << section.markdown;
    // The first 5 is Tessal's tests per block, and the rest are per pixel: cycles 10000 / 2000 =
    // 5, instructions 17000 / 2000 = 8.5, branch misses 60 / 2000 = 0.03. Mirran's row cannot
    // match, since it has a dash before its cycles.
    EXPECT_NE(section.markdown.find(" | 5 | 5 | 8.5 | 0.03 |"), std::string::npos) << section.markdown;
    EXPECT_EQ(section.markdown.find("not offered"), std::string::npos);
    EXPECT_TRUE(section.charts.empty());
}

TEST(ProfileSection, NoFileNoSectionAndBadFilesSaySo) {
    const std::string dir = scratch();
    // A missing file gives an empty section and no message, unlike a file that is there but cannot
    // be read as a profile.
    EXPECT_EQ(profile_section(dir + "none.csv", "x", "X", dir, true, nullptr).markdown, "");
    // Each text breaks one rule and keeps the others, so the message can be compared whole. The
    // row with "x" for its width, for instance, has all 25 fields, otherwise the field count would
    // be reported first.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"# only facts\n", "no header line"},
        {"a,b,c\n", "line 1: not a labelprofile header"},
        {std::string(kHeader) + ",image\n1,Tessal,10\n", "line 2: 3 fields, 25 expected"},
        {std::string(kHeader) + ",image\n1,Tessal,10,10,1,1,1,1,,,,,,,1,1,1,1,1,1,1,1,1,1,\"open.pbm\n",
         "line 2: a quoted field is not closed where it should be"},
        {std::string(kHeader) + ",image\n1,Tessal,x,10,1,1,1,1,,,,,,,1,1,1,1,1,1,1,1,1,1,i\n",
         "line 2: a field is not what its column holds"},
        // A record over two lines: the next one starts on line 4.
        {std::string(kHeader) + ",image\n1,Tessal,10,10,1,1,1,1,,,,,,,1,1,1,1,1,1,1,1,1,1,\"a\nb.pbm\"\n1,Tessal\n",
         "line 4: 2 fields, 25 expected"},
    };
    for (const auto& [text, why] : bad) {
        std::ofstream(dir + "bad.csv") << text;
        ProfileData data;
        std::string error;
        EXPECT_FALSE(read_profile(dir + "bad.csv", data, error));
        EXPECT_EQ(error, why);
        // The section passes the reader's reason on to the report's text instead of dropping out
        // silently.
        EXPECT_NE(profile_section(dir + "bad.csv", "x", "X", dir, true, nullptr).markdown.find(why), std::string::npos);
    }
}

// What labelprofile writes, the report reads: every row, every count.
TEST(ProfileSection, ReadsWhatTheToolWrites) {
    const std::string dir = scratch();
    const Image image = randomImage(61, 47, 0.4, 2);
    std::ofstream out(dir + "images/r.pbm");
    out << "P1\n" << image.width << " " << image.height << "\n";
    for (int32_t pixel : image.pixels) out << pixel;
    // Closed by hand because the stream lives until the test ends, and the tool, a separate
    // process, must find the whole image on disk.
    out.close();
    std::ofstream(dir + "list.txt") << "images/r.pbm images/r.pbm\n";
    const ProcessResult run =
        runProcess({LABELPROFILE_PATH, "--repetitions", "1", "--out", dir + "p.csv", dir, dir + "list.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    ProfileData data;
    std::string error;
    ASSERT_TRUE(read_profile(dir + "p.csv", data, error)) << error;
    ASSERT_EQ(data.rows.size(), 12u);
    for (const ProfileRow& row : data.rows) {
        EXPECT_TRUE(row.ok);
        EXPECT_EQ(row.width, 61);
        EXPECT_EQ(row.image, "images/r.pbm");
        EXPECT_GT(row.counts.at("pixel_reads"), 0);
        // Reference labels run from 1 without gaps, so the last label is also the number of
        // components, and each program's count must agree with it.
        EXPECT_EQ(row.counts.at("components"), referenceLabels(image).lastLabel);
    }
    EXPECT_EQ(data.uniformTestsPerBlock.size(), 2u);
}

}  // namespace
