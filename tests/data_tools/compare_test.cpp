// Two reports side by side: the change B/A and its interval by hand, how
// data sets are paired by their images whatever their titles, the warnings
// and context differences each side brings, and the program's --compare
// form on reports it made itself, with its limits on what it reads and
// writes.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "tests/data_tools/report_fixture.h"
#include "tests/data_tools/test_dir.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tools/report/compare.h"

namespace {

// Stands for a bound or ratio that a report does not give. NaN is unequal to itself, so expected
// values made of it need the isnan test in `same` below.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Makes the figure of a program that ran. `present` has to be set here, because a default-made
// ComparedFigure, such as `absent` below, counts as a program missing from that report.
ComparedFigure figure(double ratio, double low, double high) {
    ComparedFigure f;
    f.present = true;
    f.ratio = ratio;
    f.low = low;
    f.high = high;
    return f;
}

TEST(CompareReports, TheChangeAndItsIntervalByHand) {
    // The two special sides: `absent` keeps the defaults, and `reference` has a ratio of 1 with no
    // interval. Without its flag, set next, the reference would look like the "no interval" cases.
    ComparedFigure absent, reference = figure(1, kNaN, kNaN);
    reference.reference = true;
    // Intervals of 1.1 on either side of each figure, on a log scale: the
    // change's interval is 1.1 on either side of B / A too.
    const double t = 1.1;
    // Distances are taken crosswise: the low end joins B's distance down with A's distance up, and
    // the high end the reverse. With equal distances d the root of (d² + d²) / 2 is d again, which
    // is why 1.1 on both sides stays 1.1. A slowdown is worded as added time: a ratio of 0.8 means
    // 1 / 0.8 = 1.25 times the time, so "about 25%" and not 20%.
    const struct {
        const char* what;
        ComparedFigure a, b;
        double ratio, low, high;
        Change change;
        const char* text;
    } cases[] = {
        {"25% faster", figure(1, 1 / t, t), figure(1.25, 1.25 / t, 1.25 * t), 1.25, 1.25 / t, 1.25 * t, Change::Faster,
         "faster in B by about 25%"},
        {"just beyond 1", figure(1, 1 / t, t), figure(1.1001, 1.1001 / t, 1.1001 * t), 1.1001, 1.1001 / t, 1.1001 * t,
         Change::Faster, "faster in B by about 10%"},
        {"just short of 1", figure(1, 1 / t, t), figure(1.0999, 1.0999 / t, 1.0999 * t), 1.0999, 1.0999 / t, 1.0999 * t,
         Change::NoChangeShown, "no change shown"},
        {"a fifth slower", figure(1.2, 1.2 / t, 1.2 * t), figure(0.96, 0.96 / t, 0.96 * t), 0.8, 0.8 / t, 0.8 * t,
         Change::Slower, "slower in B by about 25%"},
        // Unequal distances: sqrt((ln(1.2 / 1.15)^2 + ln(1.05)^2) / 2) below,
        // sqrt((ln(1.25 / 1.2)^2 + ln(1 / 0.95)^2) / 2) above.
        {"unequal intervals", figure(1.00, 0.95, 1.05), figure(1.20, 1.15, 1.25), 1.2, 1.146301, 1.256935,
         Change::Faster, "faster in B by about 20%"},
        {"B's time x 1.10", figure(1, 0.98, 1.02), figure(1 / 1.1, 0.89, 0.93), 1 / 1.1, 0.890622, 0.928856,
         Change::Slower, "slower in B by about 10%"},
        {"inside the noise", figure(1.00, 0.90, 1.10), figure(1.08, 1.02, 1.14), 1.08, 0.998378, 1.174331,
         Change::NoChangeShown, "no change shown"},
        {"no interval in A", figure(1.00, kNaN, kNaN), figure(1.50, 1.40, 1.60), 1.5, kNaN, kNaN, Change::NoFigure,
         "no interval"},
        {"no ratio in B", figure(1.00, 0.9, 1.1), figure(kNaN, kNaN, kNaN), kNaN, kNaN, kNaN, Change::NoFigure,
         "no interval"},
        {"in A only", figure(1.00, 0.9, 1.1), absent, kNaN, kNaN, kNaN, Change::OneSideOnly, "in one report only"},
        {"in B only", absent, figure(1.00, 0.9, 1.1), kNaN, kNaN, kNaN, Change::OneSideOnly, "in one report only"},
        {"the reference", reference, reference, kNaN, kNaN, kNaN, Change::Reference, "reference"},
    };
    // The hand-worked ends are written to six decimals, so they can be off by 5e-7; the tolerance
    // of 2e-6 leaves room for that. A NaN is matched by a NaN alone.
    const auto same = [](double actual, double expected) {
        return std::isnan(expected) ? std::isnan(actual) : std::fabs(actual - expected) < 2e-6;
    };
    for (const auto& c : cases) {
        const ComparedChange change = change_between(c.a, c.b);
        EXPECT_EQ(change.change, c.change) << c.what;
        EXPECT_TRUE(same(change.ratio, c.ratio)) << c.what << ": " << change.ratio;
        EXPECT_TRUE(same(change.low, c.low)) << c.what << ": " << change.low;
        EXPECT_TRUE(same(change.high, c.high)) << c.what << ": " << change.high;
        EXPECT_EQ(change_text(change), c.text) << c.what;
    }
}

// A report.json's members that the comparison reads: a set over the images
// of a list, named by their list and its checksum.
Json set(const std::string& key, const std::string& title, const Json& programs, const std::string& reference,
         const std::vector<std::string>& images = {"images/a.pbm", "images/b.pbm"}, uint32_t crc = 111) {
    // Starting from an explicit array keeps `images` a list even when no names are given, where an
    // untouched Json would be null.
    Json named = Json::array();
    for (const std::string& name : images) named.push_back({{"name", name}});
    // The byte count 26 is what the two default names come to, 12 characters and a newline each.
    // It stays 26 for the other lists too, so sets are told apart here by `crc` and by the names.
    return {{"key", key},
            {"title", title},
            {"present", true},
            {"list", "images/" + key + ".txt"},
            {"list_cksum", {{"crc", crc}, {"bytes", 26}}},
            {"programs", programs},
            {"reference", reference},
            {"images", named}};
}

// An entry of a set's "verdicts", with the figures one level down under "by_minima". summary()
// below holds the same three figures flat and under other names, so the reader of reports has to
// know both shapes.
Json verdict(const std::string& program, double ratio, double low, double high) {
    return {{"program", program}, {"by_minima", {{"ratio", ratio}, {"low", low}, {"high", high}}}};
}

// An entry of a set's "summary", the source of a figure when the set has no verdicts.
Json summary(const std::string& program, double ratio, double low, double high) {
    return {{"program", program}, {"ratio", ratio}, {"ratio_low", low}, {"ratio_high", high}};
}

// Builds two reports in memory, compares them once, and checks that one Comparison three ways: its
// fields, its Markdown and its JSON. The later calls reuse the same object, so their order
// matters: checks on the first result must come before it is filled again.
TEST(CompareReports, SetsArePairedByTheirImagesWhateverTheirTitles) {
    // The documents in A are "Mine" in B, over the same list: one pair.
    Json docsA = set("documents", "Documents", {"Tessal", "sTessal", "Mine|x"}, "Tessal");
    // The bar in "Mine|x" would split a Markdown table cell, so the text is expected to show "Mine
    // x". The flag and count here become A's warning about few images.
    docsA["verdicts"] = {{"programs", {verdict("sTessal", 1.10, 1.05, 1.15), verdict("Mine|x", 0.50, 0.45, 0.55)}},
                         {"few_images", true},
                         {"images", 2}};
    docsA["summary"] = {summary("sTessal", 9, 9, 9)};  // the verdict's figure comes first
    // Each entry tests a different treatment: `pinning` is empty in B, `threads` is missing there,
    // `started` differs but must not be listed, and the changed image is counted in a warning
    // instead of shown as a difference.
    docsA["batch"] = {{"pinning", "3"}, {"threads", "1"}, {"started", "10:00"}, {"changed_image.1", "Quelto x"}};
    // Only the load per pass is given, without the loads before and after, so the expected row
    // mixes "not recorded" with 1.00 / 2.00 / 3.00.
    docsA["load_per_pass"] = {{"passes", 5}, {"min_1min", 1.0}, {"median_1min", 2.0}, {"max_1min", 3.0}};
    Json docsB = set("mine", "Mine", {"Tessal", "sTessal", "Other"}, "Tessal");
    // No verdicts: the summary's ratio and interval.
    docsB["summary"] = {summary("sTessal", 1.30, 1.25, 1.35), summary("Other", 2.0, 1.9, 2.1)};
    // An empty value is still a recorded one: `pinning` gives an empty cell, while the absent
    // `threads` gives "not recorded".
    docsB["batch"] = {{"pinning", ""}, {"started", "11:00"}};
    docsB["noisy"] = true;
    docsB["median_spread_cv"] = 0.25;
    // One title in both, over other images (another checksum, or other
    // names): not paired, whatever the title says.
    Json artA = set("artificial", "Artificial images", {"Tessal", "sTessal"}, "Tessal", {"images/r.pbm"}, 222);
    Json artB = set("artificial", "Artificial images", {"Tessal", "sTessal"}, "Tessal", {"images/r.pbm"}, 333);
    // The two photo sets share the checksum 444 and the same two names, but in swapped order. They
    // must stay apart, so the order of the images is part of what pairs a set.
    Json photosA = set("natural", "Photos", {"Tessal"}, "Tessal", {"images/p.pbm", "images/q.pbm"}, 444);
    Json photosB = set("natural", "Photos", {"Tessal"}, "Tessal", {"images/q.pbm", "images/p.pbm"}, 444);
    Json gone = set("gone", "Never ran", {"Tessal"}, "Tessal");
    // This set carries the default images and checksum, the same as the documents. As it did not
    // run, it must yield neither a pair nor a section of its own.
    gone["present"] = false;
    const Json a = {{"made", "2026-12-24 10:00 UTC"},
                    {"machine", {{"cpu", "Old CPU"}, {"kernel", "Linux 6.1"}}},
                    {"build", {{"commit", "abc123"}, {"flags", "-O2"}}},
                    {"sets", {docsA, artA, photosA, gone}},
                    {"disagreements", {{{"set", "documents"}, {"name", "images/b.pbm"}}}}};
    // B's sets stand in another order than A's, so pairing by position would fail. The documents
    // are at index 1 here, which the change of reference further down relies on.
    const Json b = {
        {"made", "2026-12-24 11:00 UTC"},
        {"machine", {{"cpu", "New CPU"}, {"kernel", "Linux 6.1"}}},
        {"build", {{"commit", "abc123"}, {"flags", "-O3"}}},
        {"sets",
         {photosB, docsB, artB, set("other", "Other set", {"Varnel", "Tessal"}, "Varnel", {"images/z.pbm"}, 555)}}};

    Comparison comparison;
    // The caller fills in the paths, since the parsed JSON does not hold them. compare_reports
    // must leave them in place for the heading lines of the Markdown.
    comparison.a.path = "a/report.json";
    comparison.b.path = "b/report.json";
    std::string error;
    ASSERT_TRUE(compare_reports(a, b, comparison, error)) << error;
    EXPECT_EQ(comparison.a.cpu, "Old CPU");
    EXPECT_EQ(comparison.a.commit, "abc123");
    EXPECT_EQ(comparison.b.made, "2026-12-24 11:00 UTC");
    // A's three sets that ran, then B's set that no set of A matches.
    ASSERT_EQ(comparison.sets.size(), 4u);
    const ComparedSet& docs = comparison.sets[0];
    EXPECT_TRUE(docs.paired);
    EXPECT_EQ(docs.b.title, "Mine");
    // A's programs come first in A's order, then those that B alone has: Tessal, sTessal, Mine|x,
    // Other. The checks below index the rows by that order, so a wrong count stops the test here.
    ASSERT_EQ(docs.rows.size(), 4u);
    EXPECT_EQ(docs.rows[0].change.change, Change::Reference);
    EXPECT_EQ(docs.rows[1].program, "sTessal");
    EXPECT_DOUBLE_EQ(docs.rows[1].a.ratio, 1.10);
    EXPECT_DOUBLE_EQ(docs.rows[1].b.low, 1.25);
    // 1.30 / 1.10 is about 1.182. By the crosswise rule the low end joins ln(1.30 / 1.25) with
    // ln(1.15 / 1.10) and comes to about 1.133, still above 1.
    EXPECT_EQ(docs.rows[1].change.change, Change::Faster);
    EXPECT_EQ(docs.rows[2].change.change, Change::OneSideOnly);
    EXPECT_EQ(docs.rows[3].program, "Other");
    EXPECT_FALSE(docs.rows[3].a.present);
    EXPECT_FALSE(comparison.sets[1].paired);
    EXPECT_TRUE(comparison.sets[1].otherImages);
    EXPECT_TRUE(comparison.sets[2].otherImages);  // the same names in another order
    // `otherImages` marks a set that has a namesake in the other report. "Other set" has none in
    // A, so it is merely unpaired, and the Markdown says "In B only".
    EXPECT_TRUE(!comparison.sets[3].paired && !comparison.sets[3].otherImages);
    EXPECT_EQ(comparison.sets[3].title, "Other set");

    const std::string md = comparison_markdown(comparison);
    EXPECT_NE(md.find("- A: a/report.json (made 2026-12-24 10:00 UTC, Old CPU, commit abc123)\n"), std::string::npos)
        << md;
    // What differs comes first: the machine, the build and the batches, not
    // what is the same nor when they started.
    const size_t differs = md.find("## What differs\n");
    // If the "What differs" heading were missing, `differs` would be npos, the largest size_t, and
    // this check would fail as well.
    EXPECT_LT(differs, md.find("## Documents"));
    EXPECT_NE(md.find("| machine: cpu | Old CPU | New CPU |\n"), std::string::npos) << md;
    EXPECT_NE(md.find("| build: flags | -O2 | -O3 |\n"), std::string::npos) << md;
    EXPECT_NE(md.find("| Documents: batch: pinning | 3 |  |\n"), std::string::npos) << md;
    EXPECT_NE(md.find("| Documents: batch: threads | 1 | not recorded |\n"), std::string::npos) << md;
    EXPECT_NE(md.find("| Documents: batch: load (before → after; per pass min / median / max) | not recorded → "
                      "not recorded; per pass 1.00 / 2.00 / 3.00 | not recorded → not recorded; per pass not "
                      "recorded |\n"),
              std::string::npos)
        << md;
    // The kernel and the commit are equal on both sides and must give no row. The commit itself
    // stands in the heading lines, so the search below is for "commit |", which a table row alone
    // would contain.
    EXPECT_EQ(md.find("kernel"), std::string::npos) << md;
    EXPECT_EQ(md.find("started"), std::string::npos) << md;
    EXPECT_EQ(md.find("commit |"), std::string::npos) << md;
    EXPECT_NE(md.find("## Documents\n\nTitled Mine in B. The same images in both: `images/documents.txt`, cksum 111, "
                      "26 bytes, 2 images. Against Tessal.\n"),
              std::string::npos)
        << md;
    // Each side's warnings, repeated.
    for (const char* warning :
         {"> A: few images (2): its intervals speak for those images only\n",
          "> A: 1 image changed by a program during the batch\n", "> A: the programs disagree on 1 image\n",
          "> A: Mine x ran here only: left out of the comparison\n", "> B: noisy machine (median spread 25%)\n",
          "> B: Other ran here only: left out of the comparison\n"})
        EXPECT_NE(md.find(warning), std::string::npos) << warning << "\n" << md;
    EXPECT_NE(md.find("| Tessal | 1× (reference) | 1× (reference) | – | reference |\n"), std::string::npos) << md;
    // The row is checked in two pieces, leaving out the ends of the change's interval, whose
    // values the first test pins down.
    EXPECT_NE(md.find("| sTessal | 1.10× (1.05–1.15) | 1.30× (1.25–1.35) | 1.182 ("), std::string::npos) << md;
    EXPECT_NE(md.find(") | faster in B by about 18% |\n"), std::string::npos) << md;
    EXPECT_NE(md.find("| Mine x | 0.50× (0.45–0.55) | – | – | in one report only |\n"), std::string::npos) << md;
    EXPECT_NE(md.find("## Artificial images\n\nOther images: A timed `images/artificial.txt`, cksum 222, 26 bytes, 1 "
                      "image, B `images/artificial.txt`, cksum 333, 26 bytes, 1 image. Not compared.\n"),
              std::string::npos)
        << md;
    EXPECT_EQ(md.find("Never ran"), std::string::npos) << md;
    EXPECT_NE(md.find("## Other set\n\nIn B only.\n"), std::string::npos) << md;

    const Json json = comparison_json(comparison);
    // The JSON keeps the bare class in "verdict" and the sentence with its percentage in "text",
    // so a reader need not take the sentence apart.
    EXPECT_EQ(json["sets"][0]["programs"][1]["verdict"], "faster in B");
    EXPECT_EQ(json["sets"][0]["programs"][1]["text"], "faster in B by about 18%");
    // The JSON carries the unrounded ratio, where the Markdown prints 1.182.
    EXPECT_NEAR(json["sets"][0]["programs"][1]["change"]["ratio"].get<double>(), 1.3 / 1.1, 1e-12);
    EXPECT_EQ(json["sets"][0]["programs"][1]["b"]["high"], 1.35);
    // A side without the program is null in the JSON, not an object of empty figures.
    EXPECT_TRUE(json["sets"][0]["programs"][3]["a"].is_null());
    EXPECT_EQ(json["sets"][1]["other_images"], true);
    EXPECT_EQ(json["differences"][0]["what"], "machine: cpu");

    // Sets of different references are not compared.
    Json otherReference = b;
    // Ratios against different programs have no common measure, so even sTessal, present in both,
    // gets OtherReference. The second call must replace what the first left in `comparison`: were
    // it to append, sets[0] would still say Faster.
    otherReference["sets"][1]["reference"] = "sTessal";
    ASSERT_TRUE(compare_reports(a, otherReference, comparison, error));
    EXPECT_EQ(comparison.sets[0].rows[1].change.change, Change::OtherReference);
    EXPECT_NE(comparison_markdown(comparison).find("The reference differs: Tessal in A, sTessal in B"),
              std::string::npos);

    // The message names the side at fault. Here A is sound and B lacks "sets"; in the next call A
    // is the bad one.
    EXPECT_FALSE(compare_reports(a, Json{{"made", "x"}}, comparison, error));
    EXPECT_EQ(error, "B: not a report: no \"sets\" array");
    EXPECT_FALSE(compare_reports(Json{{"sets", {{{"title", "no key"}}}}}, b, comparison, error));
    EXPECT_EQ(error, "A: not a report: a set without \"key\" or \"programs\"");
}

// Two batches of the same images, the second with Varnel four times as
// slow and another title: the report program pairs and compares the reports
// it wrote, and refuses what it must not read or write over.
TEST(CompareReports, TheProgramComparesTwoReportsItMade) {
    const std::string dir = testDir() + "compare/";
    // Leftovers of an earlier run would spoil the checks at the end that some files do not exist,
    // and would make the copy into "into" fail.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::string before = "# programs: Tessal,Varnel\n", after = before, list;
    for (int image = 1; image <= 12; ++image) {
        list += "images/i" + std::to_string(image) + ".pbm\n";
        for (int pass = 0; pass < 10; ++pass) {
            // The times run from 1.00 to 1.04: image 1, pass 0 gives 7 % 5 = 2, so 1.02. Ten
            // passes meet each of the five remainders twice, so each image's minimum is 1.00. The
            // other program's time is a fixed multiple of this one, so the ratio has no noise and
            // its interval shrinks to a point.
            const double tessal = 1.0 + 0.01 * ((image * 7 + pass * 3) % 5);
            char line[160];
            std::snprintf(line, sizeof line, "%.6f,%.6f,64,64,100,%d\n", tessal, 2.0 * tessal, image);
            before += line;
            std::snprintf(line, sizeof line, "%.6f,%.6f,64,64,100,%d\n", tessal, 8.0 * tessal, image);
            after += line;
        }
    }
    writeText(dir + "before.txt", before);
    writeText(dir + "after.txt", after);
    writeText(dir + "list.txt", list);
    // Each batch becomes a report in a folder of its own name. The titles differ on purpose, so
    // the pairing has to come from the shared list.
    for (const char* name : {"before", "after"}) {
        const ProcessResult made = runProcess(
            {REPORT_PATH, "--results", dir + name + ".txt", "--list", dir + "list.txt", "--title",
             std::string(name) == "before" ? "Pages" : "Scans", "--out", dir + name, "--no-charts", "--no-floor"});
        ASSERT_EQ(made.status, 0) << made.err;
    }
    const ProcessResult run = runProcess({REPORT_PATH, "--compare", dir + "before/report.json",
                                          dir + "after/report.json", "--out", dir + "cmp"});
    ASSERT_EQ(run.status, 0) << run.err;
    // What the program prints is the very text it saves, so the checks below can read either one.
    EXPECT_EQ(read_file(dir + "cmp/compare.md"), run.out);
    EXPECT_NE(run.out.find("## Pages\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Titled Scans in B. The same images in both"), std::string::npos) << run.out;
    // Varnel's ratio falls from 1 / 2 to 1 / 8. The 0.125 prints as 0.12, yet the change is 0.250
    // and not 0.240, so it is worked from unrounded figures. 1 / 0.25 is four times the time,
    // hence 300% slower.
    EXPECT_NE(run.out.find("| Varnel | 0.50× (0.50–0.50) | 0.12× (0.12–0.12) | 0.250 (0.250–0.250) | slower in B by "
                           "about 300% |\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(read_file(dir + "cmp/compare.json").find("\"verdict\": \"slower in B\""), std::string::npos);

    // The same report twice: nothing changed, nothing differs.
    const ProcessResult same = runProcess({REPORT_PATH, "--compare", dir + "before/report.json",
                                           dir + "before/report.json", "--out", dir + "same"});
    ASSERT_EQ(same.status, 0) << same.err;
    // The change is 1 and its interval has no width, so an interval that merely touches 1 must not
    // count as a change.
    EXPECT_NE(same.out.find(" | no change shown |\n"), std::string::npos) << same.out;
    EXPECT_NE(same.out.find("## What differs\n\nNothing that"), std::string::npos) << same.out;

    // One list under two titles is one pair (above); two lists under one
    // title are other images, whatever the title says.
    writeText(dir + "other.txt", "images/j1.pbm\n" + list.substr(list.find('\n') + 1));
    // The slow batch is used again, under A's title but with a list whose first name differs.
    // Pairing by title would therefore print "slower in B", which the last check of this part
    // rules out.
    const ProcessResult other = runProcess({REPORT_PATH, "--results", dir + "after.txt", "--list", dir + "other.txt",
                                            "--title", "Pages", "--out", dir + "other", "--no-charts", "--no-floor"});
    ASSERT_EQ(other.status, 0) << other.err;
    const ProcessResult apart = runProcess({REPORT_PATH, "--compare", dir + "before/report.json",
                                            dir + "other/report.json", "--out", dir + "apart"});
    ASSERT_EQ(apart.status, 0) << apart.err;
    EXPECT_NE(apart.out.find("## Pages\n\nOther images: A timed `" + dir + "list.txt`, cksum "), std::string::npos)
        << apart.out;
    EXPECT_EQ(apart.out.find("slower in B"), std::string::npos) << apart.out;

    // A file past the cap is refused before it is parsed, naming the cap.
    {
        // The text around the padding is 23 bytes, so the file is 8 MiB - 20 + 23, three bytes
        // past the cap. It is valid JSON with a "sets" array, so its size is the one ground for
        // refusing it. The block closes the stream, which writes out the last bytes before the
        // size is read.
        std::ofstream big(dir + "big.json", std::ios::binary);
        big << "{\"sets\": [], \"pad\": \"" << std::string((size_t(8) << 20) - 20, 'x') << "\"}";
    }
    ASSERT_GT(std::filesystem::file_size(dir + "big.json"), uintmax_t(8) << 20);
    // A compare.json in the output folder that is an input: refused before
    // compare.md is written there.
    std::filesystem::create_directories(dir + "into");
    std::filesystem::copy_file(dir + "after/report.json", dir + "into/compare.json");

    writeText(dir + "junk.json", "{ not json");
    // Status 2 is for a wrong command line and 1 for a file that cannot be used. Apart from the
    // first two cases and the last, each names the folder "x" as its output, which must still not
    // exist afterwards.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } refused[] = {
        {{"--compare", dir + "before/report.json", dir + "after/report.json"},
         2,
         "report: --compare needs --out DIR, where the comparison goes\n"},
        {{"--compare", dir + "before/report.json"}, 2, "report: option --compare needs a value\n"},
        {{"--out", dir + "x", "--compare", dir + "before/report.json", dir + "after/report.json", "--compare",
          dir + "after/report.json"},
         2,
         "report: --compare given twice\n"},
        {{"--compare", dir + "before/report.json", dir + "after/report.json", "--out", dir + "x", "--list", "l"},
         2,
         "report: --compare takes two reports and --out, nothing else\n"},
        {{"--compare", dir + "junk.json", dir + "after/report.json", "--out", dir + "x"},
         1,
         "report: " + dir + "junk.json: not JSON\n"},
        {{"--compare", dir + "list.txt", dir + "after/report.json", "--out", dir + "x"},
         1,
         "report: " + dir + "list.txt: not JSON\n"},
        {{"--compare", dir + "after/report.json", dir + "nowhere.json", "--out", dir + "x"},
         1,
         "report: " + dir + "nowhere.json: No such file or directory\n"},
        {{"--compare", dir + "after/report.json", dir + "cmp", "--out", dir + "x"},
         1,
         "report: " + dir + "cmp: not a regular file\n"},
        {{"--compare", dir + "big.json", dir + "after/report.json", "--out", dir + "x"},
         1,
         "report: " + dir + "big.json: larger than 8 MiB, the most that --compare reads; not a report.json\n"},
        {{"--compare", dir + "before/report.json", dir + "into/compare.json", "--out", dir + "into"},
         1,
         "report: " + dir + "into/compare.json: the output would overwrite an input\n"},
    };
    for (const auto& c : refused) {
        std::vector<std::string> args = {REPORT_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult result = runProcess(args);
        EXPECT_EQ(result.status, c.status) << c.err;
        // Searching backwards from position 0 can match at the start alone, so this checks that
        // the message opens the error output and lets more text follow it.
        EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << result.err;
    }
    // A refusal must come before the output folder is made, so that a failed call leaves nothing
    // behind.
    EXPECT_FALSE(std::filesystem::exists(dir + "x"));
    EXPECT_FALSE(std::filesystem::exists(dir + "into/compare.md"));
    // The input in the output folder still equals the report it was copied from, so the refusal
    // came before compare.json was touched too.
    EXPECT_EQ(read_file(dir + "into/compare.json"), read_file(dir + "after/report.json"));
}

}  // namespace
