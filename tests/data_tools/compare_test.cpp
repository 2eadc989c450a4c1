// Two reports side by side: when a change counts as beyond both intervals,
// how sets and programs of either report are matched, and the program's
// --compare form on reports it made itself.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "tests/data_tools/report_fixture.h"
#include "tests/data_tools/test_dir.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tools/report/compare.h"

namespace {

// Marks a ratio or an interval end that a report does not give.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sets present even when the numbers are NaN, which keeps a program listed without a usable figure
// (NoFigure) apart from one that a report does not list (OneSideOnly).
ComparedFigure figure(double ratio, double low, double high) {
    ComparedFigure f;
    f.present = true;
    f.ratio = ratio;
    f.low = low;
    f.high = high;
    return f;
}

// A larger ratio is faster. Faster needs both B's ratio above A's high and A's ratio below B's
// low: in the first case 1.20 > 1.05 and 1.00 < 1.15. One of the two is not enough: 1.05 lies
// above A's 1.02, but A's 1.00 is still above B's low of 0.99, so that is noise. Both comparisons
// are strict, so a ratio equal to an interval's end counts as inside.
TEST(CompareReports, AChangeCountsWhenEachFigureLiesBeyondTheOthersInterval) {
    ComparedFigure absent, reference = figure(1, kNaN, kNaN);
    reference.reference = true;
    const struct {
        const char* what;
        ComparedFigure a, b;
        Change change;
    } cases[] = {
        {"clearly faster", figure(1.00, 0.95, 1.05), figure(1.20, 1.15, 1.25), Change::Faster},
        {"clearly slower", figure(1.20, 1.15, 1.25), figure(1.00, 0.95, 1.05), Change::Slower},
        {"B inside A's interval", figure(1.00, 0.90, 1.10), figure(1.08, 1.02, 1.14), Change::WithinNoise},
        {"beyond A's interval, A inside B's", figure(1.00, 0.98, 1.02), figure(1.05, 0.99, 1.11), Change::WithinNoise},
        {"beyond B's interval, B inside A's", figure(1.05, 0.99, 1.11), figure(1.00, 0.98, 1.02), Change::WithinNoise},
        {"on the edges counts as inside", figure(1.00, 0.90, 1.10), figure(1.10, 1.00, 1.20), Change::WithinNoise},
        {"just beyond both edges", figure(1.00, 0.90, 1.0999), figure(1.10, 1.0001, 1.20), Change::Faster},
        {"no interval in A", figure(1.00, kNaN, kNaN), figure(1.50, 1.40, 1.60), Change::NoFigure},
        {"no ratio in B", figure(1.00, 0.9, 1.1), figure(kNaN, kNaN, kNaN), Change::NoFigure},
        {"in A only", figure(1.00, 0.9, 1.1), absent, Change::OneSideOnly},
        {"in B only", absent, figure(1.00, 0.9, 1.1), Change::OneSideOnly},
        {"the reference", reference, reference, Change::Reference},
    };
    for (const auto& c : cases) EXPECT_EQ(change_between(c.a, c.b), c.change) << c.what;
}

// A report.json's members that the comparison reads.
Json set(const std::string& key, const std::string& title, const Json& programs, const std::string& reference) {
    // Only the members common to the sets; a test adds "verdicts" or "summary" itself, and a set
    // with neither has programs but no figures.
    return {{"key", key}, {"title", title}, {"present", true}, {"programs", programs}, {"reference", reference}};
}

// The figures sit one level down, under "by_minima", with plain "low" and "high".
Json verdict(const std::string& program, double ratio, double low, double high) {
    return {{"program", program}, {"by_minima", {{"ratio", ratio}, {"low", low}, {"high", high}}}};
}

// The same three numbers as in a verdict, but flat and with the interval's ends named "ratio_low"
// and "ratio_high", so the comparison has to read two layouts.
Json summary(const std::string& program, double ratio, double low, double high) {
    return {{"program", program}, {"ratio", ratio}, {"ratio_low", low}, {"ratio_high", high}};
}

TEST(CompareReports, SetsAndProgramsOfEitherReportAreMatchedByName) {
    // The bar in "Mine|x" would open a new column in a Markdown table; the row checked further
    // down has a space in its place.
    Json docsA = set("documents", "Documents", {"Tessal", "sTessal", "Mine|x"}, "Tessal");
    docsA["verdicts"] = {{"programs", {verdict("sTessal", 1.10, 1.05, 1.15), verdict("Mine|x", 0.50, 0.45, 0.55)}}};
    docsA["summary"] = {summary("sTessal", 9, 9, 9)};  // the verdict's figure comes first
    Json docsB = set("documents", "Documents", {"Tessal", "sTessal", "Other"}, "Tessal");
    // No verdicts: the summary's ratio and interval.
    docsB["summary"] = {summary("sTessal", 1.30, 1.25, 1.35), summary("Other", 2.0, 1.9, 2.1)};
    // Marked as not present in A and missing from B altogether, so neither report has anything to
    // show for it.
    Json gone = set("natural", "Natural images", {"Tessal"}, "Tessal");
    gone["present"] = false;
    const Json a = {{"made", "2026-12-24 10:00 UTC"},
                    {"machine", {{"cpu", "Old CPU"}}},
                    {"build", {{"commit", "abc123"}}},
                    {"sets", {docsA, set("artificial", "Artificial images", {"Tessal", "sTessal"}, "Tessal"), gone}}};
    // B has no "machine" and no "build"; a report without them must still be compared.
    const Json b = {{"made", "2026-12-24 11:00 UTC"},
                    {"sets", {docsB, set("other", "Other set", {"Varnel", "Tessal"}, "Varnel")}}};

    Comparison comparison;
    comparison.a.path = "a/report.json";
    comparison.b.path = "b/report.json";
    std::string error;
    ASSERT_TRUE(compare_reports(a, b, comparison, error)) << error;
    EXPECT_EQ(comparison.a.cpu, "Old CPU");
    EXPECT_EQ(comparison.a.commit, "abc123");
    EXPECT_EQ(comparison.b.made, "2026-12-24 11:00 UTC");
    // A's sets come first in A's order, documents and artificial, then the one that only B has.
    ASSERT_EQ(comparison.sets.size(), 3u);  // the set absent from both is left out
    const ComparedSet& docs = comparison.sets[0];
    // Rows follow the same order: A's three programs, then Other, which only B lists.
    ASSERT_EQ(docs.rows.size(), 4u);
    EXPECT_EQ(docs.rows[0].change, Change::Reference);
    EXPECT_EQ(docs.rows[1].program, "sTessal");
    // 1.10 is the verdict's ratio; a 9 here would mean that the summary had been read instead.
    EXPECT_DOUBLE_EQ(docs.rows[1].a.ratio, 1.10);
    EXPECT_DOUBLE_EQ(docs.rows[1].b.low, 1.25);
    // B's 1.30 lies above A's high of 1.15 and A's 1.10 below B's low of 1.25.
    EXPECT_EQ(docs.rows[1].change, Change::Faster);
    EXPECT_EQ(docs.rows[2].change, Change::OneSideOnly);
    EXPECT_EQ(docs.rows[3].program, "Other");
    EXPECT_FALSE(docs.rows[3].a.present);
    EXPECT_TRUE(comparison.sets[1].inA && !comparison.sets[1].inB);
    EXPECT_TRUE(comparison.sets[2].inB && !comparison.sets[2].inA);

    const std::string md = comparison_markdown(comparison);
    // A's line joins the date, CPU and commit read from three different members of its report.
    EXPECT_NE(md.find("- A: a/report.json (made 2026-12-24 10:00 UTC, Old CPU, commit abc123)\n"), std::string::npos)
        << md;
    EXPECT_NE(md.find("## Documents\n\nAgainst Tessal.\n"), std::string::npos) << md;
    EXPECT_NE(md.find("| Tessal | 1× (reference) | – | 1× (reference) | – | reference |\n"), std::string::npos) << md;
    EXPECT_NE(md.find("| sTessal | 1.10× | 1.05–1.15 | 1.30× | 1.25–1.35 | faster in B |\n"), std::string::npos) << md;
    EXPECT_NE(md.find("| Mine x | 0.50× | 0.45–0.55 | – | – | in one report only |\n"), std::string::npos) << md;
    EXPECT_NE(md.find("## Artificial images\n\nIn A only.\n"), std::string::npos) << md;
    EXPECT_NE(md.find("## Other set\n\nIn B only.\n"), std::string::npos) << md;

    const Json json = comparison_json(comparison);
    EXPECT_EQ(json["sets"][0]["programs"][1]["change"], "faster in B");
    EXPECT_EQ(json["sets"][0]["programs"][1]["b"]["high"], 1.35);
    // A side that lacks the program is null as a whole, not an object with empty numbers.
    EXPECT_TRUE(json["sets"][0]["programs"][3]["a"].is_null());

    // Sets of different references are not compared.
    Json otherReference = b;
    // Ratios taken against different programs have different bases, so 1.10 and 1.30 no longer say
    // which is faster, although the numbers are the same as before. The comparison object is used
    // again as well: sets left over from the first call would still show Faster in this row.
    otherReference["sets"][0]["reference"] = "sTessal";
    ASSERT_TRUE(compare_reports(a, otherReference, comparison, error));
    EXPECT_EQ(comparison.sets[0].rows[1].change, Change::OtherReference);
    EXPECT_NE(comparison_markdown(comparison).find("The reference differs: Tessal in A, sTessal in B"),
              std::string::npos);

    // The message names the side at fault, here B for the second argument and A for the first in
    // the next call.
    EXPECT_FALSE(compare_reports(a, Json{{"made", "x"}}, comparison, error));
    EXPECT_EQ(error, "B: not a report: no \"sets\" array");
    EXPECT_FALSE(compare_reports(Json{{"sets", {{{"title", "no key"}}}}}, b, comparison, error));
    EXPECT_EQ(error, "A: not a report: a set without \"key\" or \"programs\"");
}

// Two batches of the same images, the second with Varnel four times as
// slow: the report program compares the reports it wrote.
TEST(CompareReports, TheProgramComparesTwoReportsItMade) {
    const std::string dir = testDir() + "compare/";
    // Clears what an earlier run left, or the last check, that folder x does not exist, could fail
    // because of old output.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The header names the time columns, so the first number of each line is Tessal's and the
    // second Varnel's.
    std::string before = "# programs: Tessal,Varnel\n", after = before, list;
    for (int image = 1; image <= 12; ++image) {
        list += "images/i" + std::to_string(image) + ".pbm\n";
        for (int pass = 0; pass < 10; ++pass) {
            // Repeatable variation in place of real noise: the remainder runs from 0 to 4, so
            // times lie between 1.00 and 1.04. Image 1 in pass 0 gives 7 % 5 = 2, hence 1.02.
            const double tessal = 1.0 + 0.01 * ((image * 7 + pass * 3) % 5);
            char line[160];
            // Varnel takes twice Tessal's time in every row, so its ratio is 1/2 whatever the
            // variation. The last column is the image's number counted from 1, in step with its
            // line in list.txt.
            std::snprintf(line, sizeof line, "%.6f,%.6f,64,64,100,%d\n", tessal, 2.0 * tessal, image);
            before += line;
            // Tessal's times are the same as in the first batch; only Varnel's factor goes from 2
            // to 8, which takes its ratio to 1/8.
            std::snprintf(line, sizeof line, "%.6f,%.6f,64,64,100,%d\n", tessal, 8.0 * tessal, image);
            after += line;
        }
    }
    writeText(dir + "before.txt", before);
    writeText(dir + "after.txt", after);
    writeText(dir + "list.txt", list);
    // Both batches go through the report program itself, so the comparison reads the report.json
    // it really writes rather than one built by hand.
    for (const char* name : {"before", "after"}) {
        const ProcessResult made =
            runProcess({REPORT_PATH, "--results", dir + name + ".txt", "--list", dir + "list.txt", "--title", "Pages",
                        "--out", dir + name, "--no-charts", "--no-floor"});
        ASSERT_EQ(made.status, 0) << made.err;
    }
    const ProcessResult run = runProcess(
        {REPORT_PATH, "--compare", dir + "before/report.json", dir + "after/report.json", "--out", dir + "cmp"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The Markdown is printed as well as saved, and the two must be identical.
    EXPECT_EQ(read_file(dir + "cmp/compare.md"), run.out);
    EXPECT_NE(run.out.find("## Pages\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("| Varnel | 0.50× | "), std::string::npos) << run.out;
    // 1/8 is 0.125, which two decimals show as 0.12.
    EXPECT_NE(run.out.find("| 0.12× | "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" | slower in B |\n"), std::string::npos) << run.out;
    EXPECT_NE(read_file(dir + "cmp/compare.json").find("\"change\": \"slower in B\""), std::string::npos);

    // The same report twice: nothing changed.
    const ProcessResult same = runProcess(
        {REPORT_PATH, "--compare", dir + "before/report.json", dir + "before/report.json", "--out", dir + "same"});
    ASSERT_EQ(same.status, 0) << same.err;
    // Each ratio equals its counterpart and so cannot lie beyond the other's interval.
    EXPECT_NE(same.out.find(" | within the noise |\n"), std::string::npos) << same.out;

    writeText(dir + "junk.json", "{ not json");
    // Status 2 is for a command line that cannot be used, status 1 for a named input that cannot
    // be read as a report. The faulty input is the first in some cases and the second in others,
    // and the message must name the right one. In the second case --compare has only one of the
    // two paths it takes.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } refused[] = {
        {{"--compare", dir + "before/report.json", dir + "after/report.json"}, 2,
         "report: --compare needs --out DIR, where the comparison goes\n"},
        {{"--compare", dir + "before/report.json"}, 2, "report: option --compare needs a value\n"},
        {{"--compare", dir + "junk.json", dir + "after/report.json", "--out", dir + "x"}, 1,
         "report: " + dir + "junk.json: not JSON\n"},
        {{"--compare", dir + "list.txt", dir + "after/report.json", "--out", dir + "x"}, 1,
         "report: " + dir + "list.txt: not JSON\n"},
        {{"--compare", dir + "after/report.json", dir + "nowhere.json", "--out", dir + "x"}, 1,
         "report: " + dir + "nowhere.json: No such file or directory\n"},
        {{"--compare", dir + "after/report.json", dir + "cmp", "--out", dir + "x"}, 1,
         "report: " + dir + "cmp: not a regular file\n"},
    };
    for (const auto& c : refused) {
        std::vector<std::string> args = {REPORT_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult result = runProcess(args);
        EXPECT_EQ(result.status, c.status) << c.err;
        // rfind from position 0 matches only at the start, so more text may follow the expected
        // message.
        EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << result.err;
    }
    // The failing inputs above all name x as their output folder, so a refused comparison must
    // stop before creating it.
    EXPECT_FALSE(std::filesystem::exists(dir + "x"));
}

}  // namespace
