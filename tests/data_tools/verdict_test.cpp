// The report's verdicts on hand-computed tables: classes of images that point
// different ways, a byte-identical copy of the reference, a set of four
// images, minima and medians that disagree, a drifting batch; the same
// verdicts in report.json; and the machine context a reader checks them by.

#include "tools/report/verdict.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/report/context.h"
#include "tools/report/machine_section.h"
#include "tools/report/json.h"
#include "tools/report/report.h"
#include "tools/report/results.h"
#include "tools/report/sections.h"

// A verdict in failure messages as the report words it; static, and beside
// Verdict in the global namespace, where gtest looks for it.
static void PrintTo(Verdict verdict, std::ostream* out) { *out << verdict_word(verdict); }

namespace {

// One image of a table: its name, size and foreground count.
struct Picture {
    std::string name;
    int32_t side;
    int32_t foreground;
};

// The images as the report groups them from a results file: `passes`
// lines per image, pass after pass, with time(image, program, pass).
std::vector<ImageResult> timed(const std::vector<Picture>& pictures, size_t programs, int passes,
                               const std::function<double(size_t, size_t, int)>& time) {
    std::vector<ResultLine> lines;
    std::vector<std::string> names;
    for (const Picture& picture : pictures) names.push_back(picture.name);
    for (int pass = 0; pass < passes; ++pass)
        for (size_t i = 0; i < pictures.size(); ++i) {
            ResultLine line;
            for (size_t k = 0; k < programs; ++k) line.times.push_back(time(i, k, pass));
            line.height = line.width = pictures[i].side;
            line.foreground = pictures[i].foreground;
            line.position = int32_t(i + 1);
            lines.push_back(line);
        }
    return group_by_image(lines, programs, names);
}

Report reportOf(const std::string& title, const std::vector<std::string>& programs,
                const std::vector<ImageResult>& images) {
    Report report;
    DataSet set;
    set.key = "artificial";
    set.title = title;
    set.present = true;
    set.programs = programs;
    set.reference = 0;
    set.images = images;
    report.sets.push_back(set);
    report.analysis = analyse(report.sets);
    return report;
}

const ProgramVerdict& verdictOf(const Report& report, size_t program) {
    for (const ProgramVerdict& v : report.analysis.front().verdicts.programs)
        if (v.program == program) return v;
    throw std::logic_error("no verdict for column " + std::to_string(program));
}

std::string lineWith(const std::string& text, const std::string& start) {
    const size_t at = text.find(start);
    if (at == std::string::npos) return "(no line starting " + start + ")";
    return text.substr(at, text.find('\n', at) - at);
}

// Two blocks of one pass each: a resample draws blocks (0, 0), (0, 1),
// (1, 0) or (1, 1), so its ratio is that of block 0, of both, or of block
// 1, and the 2.5% and 97.5% points are the ratios of the two blocks alone.
// The interval stretches their distances from the point estimate, on a log
// scale, by the measured widening of ten blocks, 2, times the small-sample
// corrections of two blocks over those of ten: t(1 degree, 97.5%) x
// sqrt(2 / 1) over t(9 degrees) x sqrt(10 / 9), 12.706 x 1.41421 / (2.262 x
// 1.05409) = 7.53620; 15.0724 in all.
constexpr double kScaleTwoBlocks = 15.072403035603356;

// Four random images, two sizes and two densities, two passes. Column 0 is
// the reference, 1 is faster on density 0.5 and slower on 0.1, 2 is the
// reference's copy: 2% slower in the first pass, 2% faster in the second.
//
//   image                 reference  column 1        copy (pass 1, 2)
//   random_256_0.1.pbm    1          1.25            1.02, 0.98
//   random_512_0.1.pbm    4          5               4.08, 3.92
//   random_256_0.5.pbm    2          1               2.04, 1.96
//   random_512_0.5.pbm    8          4               8.16, 7.84
//
// Column 1 by class, the geometric mean of its images' ratios 0.8, 0.8, 2
// and 2: density 0.1 0.80, density 0.5 2.00, size 256 sqrt(0.8 x 2) = 1.26
// (of totals (1 + 2) / (1.25 + 1) = 1.33), size 512 1.26 (of totals
// (4 + 8) / (5 + 4) = 1.33); all images, a ratio of totals, 15 / 11.25 =
// 1.33. Its times do not move between passes, so each interval is its point.
// The copy: 1.00 overall; its blocks alone give 1 / 1.02 and 1 / 0.98, so
// its interval runs from (1 / 1.02)^15.0724 = 0.7420 to (1 / 0.98)^15.0724
// = 1.3560, in every class as well.
const std::vector<Picture> kFour = {{"artificial/random_256_0.1.pbm", 256, 6554},
                                    {"artificial/random_512_0.1.pbm", 512, 26214},
                                    {"artificial/random_256_0.5.pbm", 256, 32768},
                                    {"artificial/random_512_0.5.pbm", 512, 131072}};
const std::vector<std::string> kThree = {"Tessal", "Quelto", "TessalCopy"};

std::vector<ImageResult> fourImages() {
    const double reference[] = {1, 4, 2, 8}, faster[] = {1.25, 5, 1, 4};
    return timed(kFour, 3, 2, [&](size_t i, size_t k, int pass) {
        if (k == 0) return reference[i];
        if (k == 1) return faster[i];
        return reference[i] * (pass == 0 ? 1.02 : 0.98);
    });
}

TEST(ReportVerdicts, ClassesThatPointDifferentWaysMakeTheVerdictDependOnTheImage) {
    const Report report = reportOf("Artificial images", kThree, fourImages());
    const ProgramVerdict& quelto = verdictOf(report, 1);
    ASSERT_EQ(quelto.classes.size(), 4u);
    const struct {
        const char* name;
        size_t images;
        double ratio, totals;
        Verdict verdict;
    } classes[] = {{"random images of density 0.1", 2, 0.8, 0.8, Verdict::Slower},
                   {"random images of density 0.5", 2, 2.0, 2.0, Verdict::Faster},
                   {"random images of size 256 × 256", 2, std::sqrt(1.6), 3 / 2.25, Verdict::Faster},
                   {"random images of size 512 × 512", 2, std::sqrt(1.6), 12.0 / 9, Verdict::Faster}};
    for (size_t c = 0; c < 4; ++c) {
        const ClassVerdict& got = quelto.classes[c];
        EXPECT_EQ(got.name, classes[c].name);
        EXPECT_EQ(got.images, classes[c].images) << got.name;
        EXPECT_NEAR(got.estimate.value, classes[c].ratio, 1e-12) << got.name;
        EXPECT_NEAR(got.estimate.low, classes[c].ratio, 1e-12) << got.name;
        EXPECT_NEAR(got.estimate.high, classes[c].ratio, 1e-12) << got.name;
        EXPECT_NEAR(got.estimate.totals, classes[c].totals, 1e-12) << got.name;
        EXPECT_EQ(got.verdict, classes[c].verdict) << got.name;
    }
    // Faster over all images taken together, and still "depends on the image".
    EXPECT_EQ(quelto.setVerdict, Verdict::Faster);
    EXPECT_EQ(quelto.verdict, Verdict::DependsOnImage);
    EXPECT_EQ(verdict_text(quelto),
              "depends on the image: faster on random images of density 0.5 and random images of size 256 × "
              "256/512 × 512, slower on random images of density 0.1 (all images: 1.33×, 1.33–1.33)");
    EXPECT_EQ(report.analysis.front().verdicts.fastest, 1);
}

TEST(ReportVerdicts, AClassIsTheGeometricMeanOfItsImagesAndNeverFasterWhenMostAreSlower) {
    // Three granular images of grain 4, and a page so that there are two
    // classes. Tessal takes 1, 1 and 8 ms on them; the program 1.1, 1.1 and
    // 4: a ratio of totals of 10 / 6.2 = 1.61, per image 1 / 1.1, 1 / 1.1
    // and 2, whose geometric mean is (2 / 1.21)^(1/3) = 1.1822. Faster by
    // either mean, but two of its three images are slower: it depends on the
    // image. On the page both take 2 ms.
    const std::vector<Picture> pictures = {{"artificial/granular_512_g4_0.1.pbm", 512, 100},
                                           {"artificial/granular_512_g4_0.3.pbm", 512, 300},
                                           {"artificial/granular_512_g4_0.5.pbm", 512, 500},
                                           {"document/page.pbm", 64, 10}};
    const double tessal[] = {1, 1, 8, 2}, program[] = {1.1, 1.1, 4, 2};
    const Report report =
        reportOf("Artificial images", {"Tessal", "Mine"},
                 timed(pictures, 2, 2, [&](size_t i, size_t k, int) { return k == 0 ? tessal[i] : program[i]; }));
    const ProgramVerdict& mine = verdictOf(report, 1);
    ASSERT_EQ(mine.classes.size(), 2u);
    const ClassVerdict& grain = mine.classes[1];
    EXPECT_EQ(grain.name, "granular images of grain 4");
    EXPECT_NEAR(grain.estimate.value, std::cbrt(2 / 1.21), 1e-12);
    EXPECT_NEAR(grain.estimate.totals, 10 / 6.2, 1e-12);
    EXPECT_EQ(grain.estimate.imagesSlower, 2);
    EXPECT_EQ(grain.estimate.imagesFaster, 1);
    EXPECT_EQ(grain.verdict, Verdict::DependsOnImage);
    EXPECT_EQ(class_text(grain), "depends on the image: 1.18× (1.18–1.18), but 2 of 3 images slower; of totals 1.61×");
    EXPECT_EQ(mine.classes[0].verdict, Verdict::NoDifference);
    EXPECT_EQ(class_text(mine.classes[0]), "no difference shown (1.00–1.00); of totals 1.00×");
    // The same images, the program 4 ms on the third: two of three faster
    // is a majority, and the class is faster.
    const double better[] = {0.9, 0.9, 4, 2};
    const Report faster =
        reportOf("Artificial images", {"Tessal", "Mine"},
                 timed(pictures, 2, 2, [&](size_t i, size_t k, int) { return k == 0 ? tessal[i] : better[i]; }));
    EXPECT_EQ(verdictOf(faster, 1).classes[1].verdict, Verdict::Faster);
}

// A class that shows no difference points neither way: with the others
// all faster (or all slower) the set's verdict stands. The program takes the
// copy's times on density 0.1 (no difference shown, 0.74–1.36) and a fixed
// share of the reference's on density 0.5; each size holds one image of
// each density, and comes out the way density 0.5 does.
TEST(ReportVerdicts, AClassThatShowsNoDifferenceLeavesTheSetsVerdict) {
    const struct {
        double share;  // of the reference's time on density 0.5
        Verdict verdict;
    } cases[] = {{0.5, Verdict::Faster}, {2.0, Verdict::Slower}};
    for (const auto& c : cases) {
        const std::vector<ImageResult> images = timed(kFour, 2, 2, [&](size_t i, size_t k, int pass) {
            const double reference[] = {1, 4, 2, 8};
            if (k == 0) return reference[i];
            return i < 2 ? reference[i] * (pass == 0 ? 1.02 : 0.98) : reference[i] * c.share;
        });
        const Report report = reportOf("Artificial images", {"Tessal", "Varnel"}, images);
        const ProgramVerdict& verdict = verdictOf(report, 1);
        ASSERT_EQ(verdict.classes.size(), 4u) << c.share;
        EXPECT_EQ(verdict.classes[0].verdict, Verdict::NoDifference) << verdict.classes[0].name;
        for (size_t k = 1; k < 4; ++k) EXPECT_EQ(verdict.classes[k].verdict, c.verdict) << verdict.classes[k].name;
        EXPECT_EQ(verdict.setVerdict, c.verdict) << c.share;
        EXPECT_EQ(verdict.verdict, c.verdict) << c.share << ": " << verdict_text(verdict);
    }
}

TEST(ReportVerdicts, AByteIdenticalCopyShowsNoDifference) {
    const Report report = reportOf("Artificial images", kThree, fourImages());
    const ProgramVerdict& copy = verdictOf(report, 2);
    EXPECT_NEAR(copy.estimate.value, 1.0, 1e-12);
    EXPECT_NEAR(copy.estimate.low, std::pow(1 / 1.02, kScaleTwoBlocks), 1e-9);
    EXPECT_NEAR(copy.estimate.high, std::pow(1 / 0.98, kScaleTwoBlocks), 1e-9);
    EXPECT_EQ(copy.verdict, Verdict::NoDifference);
    EXPECT_EQ(verdict_text(copy), "no difference shown (0.74–1.36)");
    for (const ClassVerdict& c : copy.classes) {
        EXPECT_EQ(c.verdict, Verdict::NoDifference) << c.name;
        EXPECT_NEAR(c.estimate.low, std::pow(1 / 1.02, kScaleTwoBlocks), 1e-9) << c.name;
    }
    // The reference's copy would be "faster" or "slower" on a narrower
    // interval: one block's ratio is 1 / 0.98 = 1.02 on its own.
    EXPECT_NEAR(rerun_scale(2), kScaleTwoBlocks, 1e-12);
    // Ten blocks, a full batch: the factor measured from reruns, 2.
    EXPECT_NEAR(rerun_scale(10), 2.0, 1e-12);
    EXPECT_EQ(rerun_scale(1), 0.0);
}

TEST(ReportVerdicts, HeadlineComesFirstWithTheExactWordings) {
    Report report = reportOf("Artificial images", kThree, fourImages());
    const std::string headline = headline_section(report);
    EXPECT_EQ(lineWith(headline, "**Artificial images**"),
              "**Artificial images** (4 images, 2 passes). Fastest: **Quelto** or **TessalCopy**, no difference "
              "shown between them. With fewer than 8 images, the intervals speak for these 4 images only.");
    EXPECT_EQ(lineWith(headline, "- Quelto"),
              "- Quelto: depends on the image: faster on random images of density 0.5 and random images of size 256 "
              "× 256/512 × 512, slower on random images of density 0.1 (all images: 1.33×, 1.33–1.33)");
    EXPECT_EQ(lineWith(headline, "- TessalCopy"), "- TessalCopy: no difference shown (0.74–1.36)");
    // Faster and slower as the words say: half the time on density 0.1 and
    // 0.625 of it on 0.5 is 15 / (0.5 + 2 + 1.25 + 5) = 1.71 over all images.
    const std::vector<ImageResult> swapped = timed(kFour, 2, 2, [](size_t i, size_t k, int) {
        const double reference[] = {1, 4, 2, 8};
        return k == 0 ? reference[i] : reference[i] * (i < 2 ? 0.5 : 0.625);
    });
    const Report other = reportOf("Artificial images", {"Tessal", "Varnel"}, swapped);
    EXPECT_EQ(verdict_text(verdictOf(other, 1)), "1.71× faster (1.71–1.71)");
    const std::vector<ImageResult> slower = timed(kFour, 2, 2, [](size_t i, size_t k, int) {
        const double reference[] = {1, 4, 2, 8};
        return k == 0 ? reference[i] : reference[i] * 1.25;
    });
    EXPECT_EQ(verdict_text(verdictOf(reportOf("A", {"Tessal", "Varnel"}, slower), 1)), "0.80× — slower (0.80–0.80)");

    // Before the machine and the method.
    report.machine = recorded_machine(report.sets);
    std::string md = header_section(report) + headline_section(report) + warnings_section(report) +
                     context_section(report) + method_section(report);
    EXPECT_LT(md.find("## Headline"), md.find("## Machine"));
}

TEST(ReportVerdicts, TheFastestIsShownFasterThanEveryOtherProgram) {
    // Three programs over the four images, two passes. Times constant over
    // the passes give intervals that are points; a program 2% slower in
    // the first pass and 2% faster in the second has, against one of
    // constant times, an interval from 0.98^15.07 to 1.02^15.07 of its
    // figure, which holds 1 (kScaleTwoBlocks).
    const double none = std::nan("");
    const double reference[] = {1, 4, 2, 8};
    const struct {
        const char* what;
        double tessal, a, b;  // times as shares of the reference's per image (NaN: every run failed)
        bool bWobbles;        // B 2% off in each pass
        int fastest;          // column
        bool shown;
        std::vector<int> tied;
        const char* words;  // the headline's
    } cases[] = {
        {"A twice as fast as Tessal, 1.6 times B", 1, 0.5, 0.8, false, 1, true, {}, "Fastest: **A**."},
        {"A and B alike, B wobbling",
         1,
         0.5,
         0.5,
         true,
         1,
         false,
         {2},
         "Fastest: **A** or **B**, no difference shown between them."},
        {"Tessal ahead of both", 1, 2, 1.5, false, 0, true, {}, "Fastest: **Tessal**."},
        {"Tessal and B alike",
         1,
         2,
         1,
         true,
         0,
         false,
         {2},
         "Fastest: **Tessal** or **B**, no difference shown between them."},
        {"Tessal never timed: the others by their times", none, 0.5, 0.8, false, 1, true, {}, "Fastest: **A**."},
        {"nothing timed", none, none, none, false, -1, false, {}, "Fastest: none, no program has a time."},
    };
    for (const auto& c : cases) {
        const std::vector<ImageResult> images = timed(kFour, 3, 2, [&](size_t i, size_t k, int pass) {
            const double share = k == 0 ? c.tessal : k == 1 ? c.a : c.b;
            const double wobble = k == 2 && c.bWobbles ? (pass == 0 ? 1.02 : 0.98) : 1.0;
            return reference[i] * share * wobble;
        });
        const Report report = reportOf("Artificial images", {"Tessal", "A", "B"}, images);
        const SetVerdicts& verdicts = report.analysis.front().verdicts;
        EXPECT_EQ(verdicts.fastest, c.fastest) << c.what;
        EXPECT_EQ(verdicts.fastestShown, c.shown) << c.what;
        EXPECT_EQ(verdicts.fastestTied, c.tied) << c.what;
        EXPECT_NE(headline_section(report).find(c.words), std::string::npos) << c.what << "\n"
                                                                             << headline_section(report);
    }
}

TEST(ReportVerdicts, OnlyWhatLabelledRightIsTimed) {
    // The four images, two passes of constant times. "Wrong" prints 0.0005 ms
    // and the cross-check finds it the odd one out on every image; A takes
    // half of Tessal's time. On images 3 and 4 the cross-check finds that
    // Tessal gave no label image and A's labels wrong.
    const double reference[] = {1, 4, 2, 8};
    std::vector<ImageResult> images = timed(kFour, 3, 2, [&](size_t i, size_t k, int) {
        return k == 0 ? reference[i] : k == 1 ? reference[i] * 0.5 : 0.0005;
    });
    for (ImageResult& image : images) {
        image.check = Check::Disagree;
        image.checkDetail = image.position <= 2 ? "Wrong=1" : "Tessal=failed A=3 Wrong=1";
    }
    Report report = reportOf("Artificial images", {"Tessal", "A", "Wrong"}, images);
    const SetAnalysis& analysis = report.analysis.front();
    const struct {
        size_t column;
        int imagesTimed, wrongLabels, noLabels;
        const char* why;
    } expected[] = {{0, 2, 0, 2, "no label image"}, {1, 2, 2, 0, "wrong labels"}, {2, 0, 4, 0, "wrong labels"}};
    for (const auto& e : expected) {
        const ColumnFigures& column = analysis.all.columns[e.column];
        EXPECT_EQ(column.summary.imagesTimed, e.imagesTimed) << e.column;
        EXPECT_EQ(column.leftOut.wrongLabels, e.wrongLabels) << e.column;
        EXPECT_EQ(column.leftOut.noLabels, e.noLabels) << e.column;
        EXPECT_EQ(column.leftOut.why(), e.why) << e.column;
    }
    EXPECT_EQ(analysis.referenceUntimed, 2);
    // A against Tessal on images 1 and 2 alone: (1 + 4) / (0.5 + 2).
    EXPECT_DOUBLE_EQ(verdictOf(report, 1).estimate.value, 2.0);
    EXPECT_EQ(verdictOf(report, 1).estimate.images, 2);
    EXPECT_TRUE(std::isnan(verdictOf(report, 2).estimate.value));
    EXPECT_EQ(analysis.verdicts.fastest, 1);
    EXPECT_TRUE(analysis.verdicts.fastestShown);
    const std::string headline = headline_section(report);
    EXPECT_NE(headline.find("Fastest: **A**. With fewer than 8 images, the intervals speak for these 4 images only. "
                            "Tessal has no time on 2 of 4 images: every ratio leaves them out.\n\n"
                            "- Wrong: wrong labels (4 of 4 images): no verdict\n"
                            "- A: 2.00× faster (2.00–2.00); left out on 2 of 4 images (wrong labels)\n"),
              std::string::npos)
        << headline;
    const std::string table = summary_table(analysis.all, {"Tessal", "A", "Wrong"}, 0, false);
    EXPECT_NE(table.find("| Wrong | – | – | – | – | 0 of 8 | 0 of 4 | 4 (wrong labels) |\n"), std::string::npos)
        << table;
    EXPECT_NE(
        table.find("| Tessal | 2.500 | 2.500 | 1.00× (reference) | 0.0% | 0 of 8 | 2 of 4 | 2 (no label image) |"),
        std::string::npos)
        << table;
    const Json json = set_json(report, report.sets.front());
    EXPECT_EQ(json.at("verdicts").at("programs").at(1).at("left_out").at("images"), 4);
    EXPECT_EQ(json.at("summary").at(1).at("left_out").at("why"), "wrong labels");
}

TEST(ReportVerdicts, OneImageIsOneImage) {
    const Report report = reportOf("Documents", {"Tessal", "Varnel"},
                                   timed({{"document/page1.pbm", 64, 100}}, 2, 2,
                                         [](size_t, size_t k, int) { return k == 0 ? 1.0 : 2.0; }));
    const std::string headline = headline_section(report);
    EXPECT_NE(headline.find("**Documents** (1 image, 2 passes). Fastest: **Tessal**. With fewer than 8 images, the "
                            "intervals speak for this image only."),
              std::string::npos)
        << headline;
}

TEST(ReportVerdicts, OneBadBlockIsNamedAndWidensNothing) {
    // Ten passes, ten blocks of one. Tessal takes 1, 4, 2 and 8 ms, the
    // program 1.1 times as long, every pass alike, but in the fourth pass on
    // the first image Tessal took 1.66 ms: 1.66 times the median of its
    // other blocks, past 1.5. That block is left out on that image alone,
    // and every interval stays the point 1 / 1.1.
    const double reference[] = {1, 4, 2, 8};
    const auto times = [&](double slowed) {
        return timed(kFour, 2, 10, [&, slowed](size_t i, size_t k, int pass) {
            const double t = reference[i] * (k == 1 ? 1.1 : 1.0);
            return i == 0 && k == 0 && pass == 3 ? t * slowed : t;
        });
    };
    const Report report = reportOf("Artificial images", {"Tessal", "Slow"}, times(1.66));
    const SetAnalysis& analysis = report.analysis.front();
    ASSERT_EQ(analysis.outlying.size(), 1u);
    EXPECT_EQ(analysis.outlying[0].image, 0u);
    EXPECT_EQ(analysis.outlying[0].program, 0u);
    EXPECT_EQ(analysis.outlying[0].block, 3);
    EXPECT_NEAR(analysis.outlying[0].factor, 1.66, 1e-12);
    const ProgramVerdict& slow = verdictOf(report, 1);
    EXPECT_NEAR(slow.estimate.value, 1 / 1.1, 1e-12);
    EXPECT_NEAR(slow.estimate.low, 1 / 1.1, 1e-12);
    EXPECT_NEAR(slow.estimate.high, 1 / 1.1, 1e-12);
    for (const ClassVerdict& c : slow.classes) EXPECT_EQ(c.verdict, Verdict::Slower) << c.name;
    const std::string warnings = warnings_section(report);
    EXPECT_NE(warnings.find("> **1 block far off its image's other blocks.**"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("> - Artificial images: `artificial/random_256_0.1.pbm` (position 1): Tessal's block 4 of "
                            "10 at 1.66× the median of its other blocks\n"),
              std::string::npos)
        << warnings;
    // At 1.4 times the block stays in, and widens the interval.
    const Report kept = reportOf("Artificial images", {"Tessal", "Slow"}, times(1.4));
    EXPECT_TRUE(kept.analysis.front().outlying.empty());
    EXPECT_LT(verdictOf(kept, 1).estimate.low, 1 / 1.1 - 1e-6);
    EXPECT_EQ(warnings_section(kept).find("far off"), std::string::npos);
    // Below the others by as much counts too; three blocks of figures are too few to tell.
    EXPECT_TRUE(outlying_block({1, 1, 1, 0.6}, 3));
    EXPECT_FALSE(outlying_block({1, 1, 1, 0.7}, 3));
    EXPECT_TRUE(outlying_block({1, 1.2, 0.9, 1.6}, 3));  // the others' median 1
    EXPECT_FALSE(outlying_block({1, 1, 2}, 2));
    EXPECT_FALSE(outlying_block({1, 1, std::nan(""), 2}, 3));
}

TEST(ReportVerdicts, EightImagesAreResampledFewerSpeakForThemselves) {
    const Report four = reportOf("Artificial images", kThree, fourImages());
    EXPECT_TRUE(four.analysis.front().verdicts.fewImages);
    EXPECT_FALSE(verdictOf(four, 1).estimate.imagesResampled);
    const std::string section = set_section(four, four.sets.front());
    EXPECT_NE(section.find("With 4 images, the intervals speak for these 4 images only: a resample draws blocks of "
                           "passes, not images."),
              std::string::npos)
        << section;

    // Eight images of one class: the images are drawn too, and the headline
    // has no such note. Ratios 1 and 3 on four images each: the point is
    // (4 + 4) / (4 x 1 + 4 / 3) = 1.5 and the interval of images like these
    // holds neither end. Every pass alike: the rerun interval is the point.
    std::vector<Picture> eight;
    for (int i = 0; i < 8; ++i) eight.push_back({"artificial/random_256_0.5.pbm", 256, 32768});
    const std::vector<ImageResult> images = timed(eight, 2, 4, [](size_t i, size_t k, int) {
        return k == 0 ? 1.0 : i < 4 ? 1.0 : 1.0 / 3;
    });
    const Report many = reportOf("Artificial images", {"Tessal", "Dorvik"}, images);
    const ProgramVerdict& dorvik = verdictOf(many, 1);
    EXPECT_FALSE(many.analysis.front().verdicts.fewImages);
    EXPECT_TRUE(dorvik.estimate.imagesResampled);
    EXPECT_NEAR(dorvik.estimate.value, 1.5, 1e-12);
    EXPECT_LT(dorvik.estimate.imagesLow, 1.5);
    EXPECT_GT(dorvik.estimate.imagesHigh, 1.5);
    EXPECT_NEAR(dorvik.estimate.low, 1.5, 1e-12);
    EXPECT_NEAR(dorvik.estimate.high, 1.5, 1e-12);
    EXPECT_TRUE(dorvik.classes.empty());  // one class: nothing to split
    EXPECT_EQ(headline_section(many).find("speak for these"), std::string::npos);
}

// Sixteen images, every pass alike, so that drawing blocks changes nothing:
// the rerun interval is the point, and the images' interval their spread. The program takes 1 on each;
// the reference 1 on thirteen and 2 on three, so the point is 19 / 16 and a
// resample's ratio is the mean of sixteen draws of the reference's times. It
// is 1, the least it can be, when every draw hits the thirteen: chance
// (13/16)^16 = 3.6%, and 1 + 1/16 up to 16.9%. A 95% interval leaves out
// 2.5% at each end, so it runs from exactly 1; a 90% one would leave out 5%
// and start at 1 + 1/16.
TEST(ReportVerdicts, TheIntervalLeavesOutTwoAndAHalfPercentAtEachEnd) {
    std::vector<Picture> sixteen;
    for (int i = 0; i < 16; ++i) sixteen.push_back({"artificial/random_256_0.5.pbm", 256, 32768});
    const std::vector<ImageResult> images = timed(sixteen, 2, 10, [](size_t i, size_t k, int) {
        return k == 1 ? 1.0 : i < 13 ? 1.0 : 2.0;
    });
    for (const uint64_t seed : {kVerdictSeed, uint64_t{1}, uint64_t{2}, uint64_t{3}}) {
        const Estimate e = block_ratio(images, nullptr, 1, 0, "Dorvik", false, seed);
        ASSERT_TRUE(e.imagesResampled);
        EXPECT_NEAR(e.value, 19.0 / 16, 1e-12) << seed;
        EXPECT_NEAR(e.imagesLow, 1.0, 1e-12) << seed;
        EXPECT_GT(e.imagesHigh, e.value) << seed;
        EXPECT_NEAR(e.low, e.value, 1e-12) << seed;
        EXPECT_NEAR(e.high, e.value, 1e-12) << seed;
    }
}

// Two intervals for two questions, on ten images of one class and two
// passes (two blocks of one pass). The program takes 1 ms on every image and
// pass; the reference 1.4 ms on five images and 0.8 ms on the other five, 1%
// more in the first pass and 1% less in the second on every image. The
// point is (5 x 1.4 + 5 x 0.8) / 10 = 1.10. Drawing blocks gives 1.10 x
// 1.01, 1.10 or 1.10 x 0.99, so the 2.5% and 97.5% points lie at 1.10 x
// 0.99 and 1.10 x 1.01, and the rerun interval is 1.10 x 0.99^15.0724 =
// 0.9454 to 1.10 x 1.01^15.0724 = 1.2780 (kScaleTwoBlocks): it holds 1, no
// difference shown. Drawing images gives a mean of ten draws of 1.4 and 0.8,
// 0.8 when every draw hits the slow five (chance 0.5^10), 1.4 when every one
// hits the fast: the images' interval reaches below 1.10 and above it, far
// narrower than 0.8–1.4, and plays no part in the verdict. With the
// reference 0.25% off in each pass instead of 1%, 1.10 x 0.9975^15.0724 =
// 1.0593 to 1.10 x 1.0025^15.0724 = 1.1422: faster, though the images'
// interval holds 1.
TEST(ReportVerdicts, TheImagesIntervalIsShownBesideTheRerunIntervalAndNeverDecides) {
    std::vector<Picture> ten;
    for (int i = 0; i < 10; ++i) ten.push_back({"artificial/random_256_0.5.pbm", 256, 32768});
    const struct {
        double wobble;  // the reference's share off in each pass
        double low, high;
        Verdict verdict;
        const char* text;
    } cases[] = {{0.01, 1.1 * std::pow(0.99, kScaleTwoBlocks), 1.1 * std::pow(1.01, kScaleTwoBlocks),
                  Verdict::NoDifference, "no difference shown (0.95–1.28); images like these "},
                 {0.0025, 1.1 * std::pow(0.9975, kScaleTwoBlocks), 1.1 * std::pow(1.0025, kScaleTwoBlocks),
                  Verdict::Faster, "1.10× faster (1.06–1.14); images like these "}};
    for (const auto& c : cases) {
        const std::vector<ImageResult> images = timed(ten, 2, 2, [&](size_t i, size_t k, int pass) {
            if (k == 1) return 1.0;
            return (i < 5 ? 1.4 : 0.8) * (pass == 0 ? 1 + c.wobble : 1 - c.wobble);
        });
        const Report report = reportOf("Artificial images", {"Tessal", "Mine"}, images);
        const ProgramVerdict& mine = verdictOf(report, 1);
        EXPECT_TRUE(mine.classes.empty());
        EXPECT_NEAR(mine.estimate.value, 1.1, 1e-12) << c.wobble;
        EXPECT_NEAR(mine.estimate.low, c.low, 1e-9) << c.wobble;
        EXPECT_NEAR(mine.estimate.high, c.high, 1e-9) << c.wobble;
        EXPECT_NEAR(mine.estimate.rerunBelow, -std::log(1 - c.wobble), 1e-12) << c.wobble;
        EXPECT_NEAR(mine.estimate.rerunAbove, std::log(1 + c.wobble), 1e-12) << c.wobble;
        // The images' interval about the same point, inside what ten draws can give.
        EXPECT_TRUE(mine.estimate.imagesResampled);
        EXPECT_LT(mine.estimate.imagesLow, 1.1 - 0.05) << c.wobble;
        EXPECT_GT(mine.estimate.imagesLow, 0.8) << c.wobble;
        EXPECT_GT(mine.estimate.imagesHigh, 1.1 + 0.05) << c.wobble;
        EXPECT_LT(mine.estimate.imagesHigh, 1.4) << c.wobble;
        EXPECT_EQ(mine.verdict, c.verdict) << c.wobble;
        const std::string text = verdict_text(mine);
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
        EXPECT_EQ(text, c.text + interval_text(mine.estimate.imagesLow, mine.estimate.imagesHigh)) << text;
    }
    // In the faster case the images' interval holds 1 and the verdict stands;
    // in report.json each interval has its own fields.
    const std::vector<ImageResult> images = timed(ten, 2, 2, [](size_t i, size_t k, int pass) {
        if (k == 1) return 1.0;
        return (i < 5 ? 1.4 : 0.8) * (pass == 0 ? 1.0025 : 0.9975);
    });
    const Report report = reportOf("Artificial images", {"Tessal", "Mine"}, images);
    const Estimate& e = verdictOf(report, 1).estimate;
    EXPECT_LT(e.imagesLow, 1.0);
    EXPECT_EQ(verdict_of(e), Verdict::Faster);
    const Json program = set_json(report, report.sets.front()).at("verdicts").at("programs").at(0);
    EXPECT_NEAR(program.at("by_minima").at("low").get<double>(), e.low, 1e-12);
    EXPECT_NEAR(program.at("by_minima").at("images_like_these_low").get<double>(), e.imagesLow, 1e-12);
    EXPECT_NEAR(program.at("by_minima").at("rerun_below_log").get<double>(), -std::log(0.9975), 1e-12);
}

// With one block of passes there is no rerun interval: ten images give one
// for images like these, and still no verdict.
TEST(ReportVerdicts, OnePassOfTenImagesHasNoVerdict) {
    std::vector<Picture> ten;
    for (int i = 0; i < 10; ++i) ten.push_back({"artificial/random_256_0.5.pbm", 256, 32768});
    const std::vector<ImageResult> images = timed(ten, 2, 1, [](size_t i, size_t k, int) {
        return k == 1 ? 1.0 : i < 5 ? 1.4 : 1.2;
    });
    const Report report = reportOf("Artificial images", {"Tessal", "Mine"}, images);
    const ProgramVerdict& mine = verdictOf(report, 1);
    EXPECT_NEAR(mine.estimate.value, 1.3, 1e-12);
    EXPECT_TRUE(std::isnan(mine.estimate.low));
    EXPECT_TRUE(std::isnan(mine.estimate.high));
    EXPECT_GT(mine.estimate.imagesLow, 1.0);
    EXPECT_EQ(mine.verdict, Verdict::NoData);
    EXPECT_EQ(verdict_text(mine).rfind("1.30×, no interval (one block of passes); images like these 1.", 0), 0u)
        << verdict_text(mine);
}

// Two batches of one list, each the four images and two passes, Tessal and
// two programs. A takes half of Tessal's time in both: 2.000× faster in
// each, its intervals points, the change 2 / 2 = 1.000 (1.000–1.000). B
// takes 0.8 of Tessal's time in the first batch (1.250× faster, a point)
// and in the second Tessal's time 2% over in its first pass and 2% under in
// its second: 1.000×, no difference shown (the copy of kFour, 0.7420–1.3560).
// Its change is 1 / 1.25 = 0.800, and on a log scale the first batch's
// distances are 0, the second's 15.0724 x ln 1.02 = 0.29847 below and
// -15.0724 x ln 0.98 = 0.30451 above; the change's interval takes the root
// mean square of the two sides that meet: 0.8 x exp(-0.29847 / sqrt 2) =
// 0.6478 to 0.8 x exp(0.30451 / sqrt 2) = 0.9922, which leaves out 1: the
// figure moved between the batches, a shift that neither batch saw.
TEST(ReportVerdicts, TwoBatchesOfOneListGiveTheTwoBatchFigure) {
    const double reference[] = {1, 4, 2, 8};
    const auto batch = [&](bool second) {
        return timed(kFour, 3, 2, [&, second](size_t i, size_t k, int pass) {
            if (k == 0) return reference[i];
            if (k == 1) return reference[i] * 0.5;
            return second ? reference[i] * (pass == 0 ? 1.02 : 0.98) : reference[i] * 0.8;
        });
    };
    Report report;
    for (const bool second : {false, true}) {
        DataSet set;
        set.key = second ? "mine_batch_2" : "mine_batch_1";
        set.title = second ? "Mine, batch 2" : "Mine, batch 1";
        set.list = "images/mine.txt";
        set.listCksum = {true, 123, 456};
        set.present = true;
        set.programs = {"Tessal", "A", "B"};
        set.reference = 0;
        set.images = batch(second);
        report.sets.push_back(set);
    }
    report.analysis = analyse(report.sets);
    report.twoBatches = two_batches(report.sets, report.analysis);
    ASSERT_EQ(report.twoBatches.size(), 1u);
    const TwoBatches& pair = report.twoBatches.front();
    EXPECT_EQ(pair.first, 0u);
    EXPECT_EQ(pair.second, 1u);
    ASSERT_EQ(pair.programs.size(), 2u);
    const TwoBatchProgram& a = pair.programs[0];
    const TwoBatchProgram& b = pair.programs[1];
    EXPECT_EQ(a.program, "A");
    EXPECT_EQ(a.verdict, TwoBatchVerdict::Faster);
    EXPECT_NEAR(a.change, 1.0, 1e-12);
    EXPECT_FALSE(a.changeShown);
    EXPECT_EQ(b.program, "B");
    EXPECT_EQ(b.firstVerdict, Verdict::Faster);
    EXPECT_EQ(b.secondVerdict, Verdict::NoDifference);
    EXPECT_EQ(b.verdict, TwoBatchVerdict::NotInBoth);
    EXPECT_NEAR(b.change, 0.8, 1e-12);
    EXPECT_NEAR(b.changeLow, 0.8 * std::exp(-kScaleTwoBlocks * std::log(1.02) / std::sqrt(2.0)), 1e-9);
    EXPECT_NEAR(b.changeHigh, 0.8 * std::exp(-kScaleTwoBlocks * std::log(0.98) / std::sqrt(2.0)), 1e-9);
    EXPECT_TRUE(b.changeShown);
    const std::string headline = headline_section(report);
    EXPECT_EQ(lineWith(headline, "- A: faster in both"),
              "- A: faster in both batches: 2.000× and 2.000×; second / first 1.000 (1.000–1.000), no change shown");
    EXPECT_EQ(lineWith(headline, "- B: not shown"),
              "- B: not shown in both batches (faster in the first, no difference in the second): 1.250× and "
              "1.000×; second / first 0.800 (0.648–0.992), the figure moved between the batches");
    EXPECT_NE(headline.find("**Two batches of `images/mine.txt`**: Mine, batch 1 and Mine, batch 2."),
              std::string::npos)
        << headline;
    const Json json = report_object(report).at("two_batches");
    ASSERT_EQ(json.size(), 1u);
    EXPECT_EQ(json.at(0).at("first"), "mine_batch_1");
    EXPECT_EQ(json.at(0).at("programs").at(1).at("change").at("shown"), true);

    // Not two batches of one list: other programs, other images, or a list of another cksum.
    const auto pairsWith = [&](const std::function<void(DataSet&)>& change) {
        std::vector<DataSet> sets = report.sets;
        change(sets[1]);
        return two_batches(sets, analyse(sets)).size();
    };
    EXPECT_EQ(pairsWith([](DataSet&) {}), 1u);
    EXPECT_EQ(pairsWith([](DataSet& set) { set.programs = {"Tessal", "A", "C"}; }), 0u);
    EXPECT_EQ(pairsWith([](DataSet& set) { set.images.back().name = "artificial/other.pbm"; }), 0u);
    EXPECT_EQ(pairsWith([](DataSet& set) { set.listCksum.crc = 124; }), 0u);
    EXPECT_EQ(pairsWith([](DataSet& set) { set.reference = -1; }), 0u);
    // One batch alone gives no such block in the headline.
    Report one = reportOf("Mine", {"Tessal", "A", "B"}, batch(false));
    EXPECT_EQ(headline_section(one).find("Two batches of"), std::string::npos);
}

TEST(ReportVerdicts, MinimaAndMediansThatDisagreeAreBothShown) {
    // Twenty passes, ten blocks of two. The reference takes 1.5 ms in every
    // pass; the other 1 ms and 3 ms in turn: by minima 1.5 / 1 = 1.50 faster,
    // by medians (1 + 3) / 2 = 2 ms, 1.5 / 2 = 0.75 slower.
    const std::vector<Picture> pages = {{"document/page1.pbm", 64, 100}, {"document/page2.pbm", 64, 200}};
    const std::vector<ImageResult> images = timed(pages, 2, 20, [](size_t, size_t k, int pass) {
        return k == 0 ? 1.5 : pass % 2 ? 3.0 : 1.0;
    });
    const Report report = reportOf("Documents", {"Tessal", "Mirran"}, images);
    const ProgramVerdict& mirran = verdictOf(report, 1);
    EXPECT_EQ(mirran.verdict, Verdict::Faster);
    EXPECT_EQ(mirran.mediansVerdict, Verdict::Slower);
    EXPECT_NEAR(mirran.byMedians.value, 0.75, 1e-12);
    EXPECT_TRUE(mirran.classes.empty());  // documents only
    EXPECT_EQ(lineWith(headline_section(report), "- Mirran"),
              "- Mirran: 1.50× faster (1.50–1.50); by per-image medians instead of minima: 0.75× — slower "
              "(0.75–0.75)");
    const std::string section = set_section(report, report.sets.front());
    EXPECT_NE(section.find("Mirran: by per-image minima 1.50× faster (1.50–1.50); by per-image medians instead of "
                           "minima: 0.75× — slower (0.75–0.75)."),
              std::string::npos)
        << section;
}

TEST(ReportVerdicts, ADriftingBatchIsWarnedOfASteadyOneIsNot) {
    // Every time grows by 5% of the first pass's per pass: pass p takes
    // 1 + 0.05 p of it, and its median over twenty passes is 1.475. The first
    // four passes lie at 1 / 1.475 = 0.68 to 1.15 / 1.475 = 0.78 of it, the
    // last four at 1.80 / 1.475 = 1.22 to 1.95 / 1.475 = 1.32: no overlap.
    const std::vector<Picture> pages = {{"document/page1.pbm", 64, 100}, {"document/page2.pbm", 64, 200}};
    const std::vector<ImageResult> drifting = timed(pages, 2, 20, [](size_t i, size_t k, int pass) {
        return double(i + 1) * double(k + 1) * (1 + 0.05 * pass);
    });
    const Report report = reportOf("Documents", {"Tessal", "Varnel"}, drifting);
    const DriftCheck& drift = report.analysis.front().verdicts.drift;
    EXPECT_TRUE(drift.checked);
    EXPECT_TRUE(drift.drift);
    EXPECT_EQ(drift.endPasses, 4);
    EXPECT_NEAR(drift.firstLow, 1 / 1.475, 1e-12);
    EXPECT_NEAR(drift.firstHigh, 1.15 / 1.475, 1e-12);
    EXPECT_NEAR(drift.lastLow, 1.80 / 1.475, 1e-12);
    EXPECT_NEAR(drift.lastHigh, 1.95 / 1.475, 1e-12);
    const std::string warnings = warnings_section(report);
    EXPECT_NE(warnings.find("> **Drift.** Documents: the programs ran in its first 4 passes at 0.68–0.78 of each "
                            "time's median, in its last 4 at 1.22–1.32: the two ends do not overlap"),
              std::string::npos)
        << warnings;
    EXPECT_NE(headline_section(report).find("Its passes drifted (see the warning below)."), std::string::npos);

    // The same batch run backwards, a machine that sped up: the ends swap
    // places and are warned of alike.
    const std::vector<ImageResult> speeding = timed(pages, 2, 20, [](size_t i, size_t k, int pass) {
        return double(i + 1) * double(k + 1) * (1 + 0.05 * (19 - pass));
    });
    const Report sped = reportOf("Documents", {"Tessal", "Varnel"}, speeding);
    const DriftCheck& faster = sped.analysis.front().verdicts.drift;
    EXPECT_TRUE(faster.checked);
    EXPECT_TRUE(faster.drift) << "a machine that sped up is not warned of";
    EXPECT_NEAR(faster.firstLow, 1.80 / 1.475, 1e-12);
    EXPECT_NEAR(faster.lastHigh, 1.15 / 1.475, 1e-12);

    // The same times ±10% in turn: both ends hold 0.9 and 1.1 of the median.
    const std::vector<ImageResult> steady = timed(pages, 2, 20, [](size_t i, size_t k, int pass) {
        return double(i + 1) * double(k + 1) * (pass % 2 ? 1.1 : 0.9);
    });
    const Report calm = reportOf("Documents", {"Tessal", "Varnel"}, steady);
    EXPECT_TRUE(calm.analysis.front().verdicts.drift.checked);
    EXPECT_FALSE(calm.analysis.front().verdicts.drift.drift);
    EXPECT_EQ(warnings_section(calm).find("Drift"), std::string::npos);

    // Too few passes to tell: no check, no warning.
    const std::vector<ImageResult> short_ = timed(pages, 2, 8, [](size_t, size_t, int pass) { return 1.0 + pass; });
    EXPECT_FALSE(reportOf("Documents", {"Tessal", "Varnel"}, short_).analysis.front().verdicts.drift.checked);
}

TEST(ReportVerdicts, TheSameResultsGiveTheSameIntervals) {
    // Noisy passes: the intervals are the bootstrap's, drawn with a fixed seed.
    const auto noisy = [](size_t i, size_t k, int pass) {
        return double(i + 1) * (k == 0 ? 1.0 : 1.05) * (1 + 0.1 * double((pass * 7 + int(i) * 3 + int(k)) % 5));
    };
    std::vector<Picture> nine;
    for (int i = 0; i < 9; ++i) nine.push_back({"natural/photo.pbm", 128, 4000 + i});
    const Estimate a = block_ratio(timed(nine, 2, 30, noisy), nullptr, 1, 0, "Dorvik");
    const Estimate b = block_ratio(timed(nine, 2, 30, noisy), nullptr, 1, 0, "Dorvik");
    EXPECT_LT(a.low, a.value);
    EXPECT_GT(a.high, a.value);
    EXPECT_EQ(a.low, b.low);
    EXPECT_EQ(a.high, b.high);
}

TEST(ReportVerdicts, JsonHoldsTheHeadlinesVerdicts) {
    const Report report = reportOf("Artificial images", kThree, fourImages());
    const Json verdicts = set_json(report, report.sets.front()).at("verdicts");
    EXPECT_EQ(verdicts.at("fastest"), "Quelto");
    EXPECT_EQ(verdicts.at("few_images"), true);
    EXPECT_EQ(verdicts.at("drift").at("checked"), false);
    const Json& quelto = verdicts.at("programs").at(0);
    EXPECT_EQ(quelto.at("program"), "Quelto");
    EXPECT_EQ(quelto.at("verdict"), "depends on the image");
    EXPECT_EQ(quelto.at("text"), verdict_text(verdictOf(report, 1)));
    EXPECT_EQ(quelto.at("by_minima").at("verdict"), "faster");
    EXPECT_NEAR(quelto.at("by_minima").at("ratio").get<double>(), 15 / 11.25, 1e-12);
    const Json& classes = quelto.at("classes");
    ASSERT_EQ(classes.size(), 4u);
    EXPECT_EQ(classes.at(0).at("class"), "random images of density 0.1");
    EXPECT_EQ(classes.at(0).at("verdict"), "slower");
    EXPECT_NEAR(classes.at(0).at("ratio").get<double>(), 0.8, 1e-12);
    EXPECT_EQ(classes.at(1).at("verdict"), "faster");
    const Json& copy = verdicts.at("programs").at(1);
    EXPECT_EQ(copy.at("verdict"), "no difference");
    EXPECT_EQ(copy.at("text"), "no difference shown (0.74–1.36)");
    EXPECT_NEAR(copy.at("by_minima").at("low").get<double>(), std::pow(1 / 1.02, kScaleTwoBlocks), 1e-9);
}

TEST(ReportVerdicts, ClassesOfASet) {
    // Names decide the class; a random image counts by density and by size,
    // unless all share one size (then by density alone) or one density (then
    // by size alone).
    const std::vector<Picture> mixed = {{"document/p1.pbm", 64, 10},
                                        {"natural/photo_640.pbm", 64, 10},
                                        {"artificial/random_256_0.3.pbm", 256, 19661},
                                        {"artificial/random_512_0.3.pbm", 512, 78643},
                                        {"artificial/granular_512_g16_0.5.pbm", 512, 100},
                                        {"artificial/granular_512_g4_0.5.pbm", 512, 100},
                                        {"elsewhere/x.pbm", 64, 10}};
    std::vector<std::string> names;
    for (const ImageClass& c : image_classes(timed(mixed, 1, 1, [](size_t, size_t, int) { return 1.0; })))
        names.push_back(c.name() + ":" + std::to_string(c.members.size()));
    EXPECT_EQ(names, (std::vector<std::string>{"documents:1", "photographs:1", "random images of size 256 × 256:1",
                                               "random images of size 512 × 512:1", "granular images of grain 4:1",
                                               "granular images of grain 16:1", "other images:1"}));
    // One's own images in sub-folders: a class per folder, each with its verdict.
    names.clear();
    const std::vector<Picture> mine = {{"images/mine/scans/a.pbm", 64, 10},
                                       {"images/mine/scans/b.pbm", 64, 10},
                                       {"images/mine/photos/c.pbm", 64, 10},
                                       {"images/mine/d.pbm", 64, 10}};
    for (const ImageClass& c : image_classes(timed(mine, 1, 1, [](size_t, size_t, int) { return 1.0; })))
        names.push_back(c.name() + ":" + std::to_string(c.members.size()));
    EXPECT_EQ(names, (std::vector<std::string>{"images in mine/:1", "images in photos/:1", "images in scans/:2"}));
    names.clear();
    const std::vector<Picture> oneFolder = {{"images/mine/a.pbm", 64, 10}, {"images/mine/b.pbm", 64, 10}};
    for (const ImageClass& c : image_classes(timed(oneFolder, 1, 1, [](size_t, size_t, int) { return 1.0; })))
        names.push_back(c.name());
    EXPECT_EQ(names, (std::vector<std::string>{"other images"}));
    // Their verdicts: faster on the scans, slower on the photographs.
    const Report own = reportOf("Mine", {"Tessal", "Mine"}, timed(mine, 2, 2, [](size_t i, size_t k, int) {
                                    return k == 0 ? 1.0 : i < 2 ? 0.5 : 2.0;
                                }));
    const ProgramVerdict& verdict = verdictOf(own, 1);
    ASSERT_EQ(verdict.classes.size(), 3u);
    EXPECT_EQ(verdict.classes[2].verdict, Verdict::Faster);
    EXPECT_EQ(verdict.classes[1].verdict, Verdict::Slower);
    EXPECT_EQ(verdict.verdict, Verdict::DependsOnImage);
    names.clear();
    const std::vector<Picture> oneSize = {{"artificial/random_256_0.1.pbm", 256, 6554},
                                          {"artificial/random_256_0.9.pbm", 256, 58982}};
    for (const ImageClass& c : image_classes(timed(oneSize, 1, 1, [](size_t, size_t, int) { return 1.0; })))
        names.push_back(c.name());
    EXPECT_EQ(names, (std::vector<std::string>{"random images of density 0.1", "random images of density 0.9"}));
}

// Each set's record names its own machine: values the sets share are shown
// once, others per set, and a set whose record lacks a key says so.
TEST(ReportContext, TheMachineAsEachBatchRecordedIt) {
    const std::vector<Picture> pages = {{"document/page1.pbm", 64, 100}};
    const auto one = [](size_t, size_t, int) { return 1.0; };
    Report report = reportOf("Documents", {"Tessal", "Varnel"}, timed(pages, 2, 2, one));
    report.sets.push_back(reportOf("Artificial images", {"Tessal", "Varnel"}, timed(pages, 2, 2, one)).sets.front());
    report.sets[0].contextRead = report.sets[1].contextRead = true;
    report.sets[0].context = parse_batch_context(
        "cpu=Chip A\nkernel=Linux 1.0\ncommit=abc\nthreads=4\n"
        "threads_setting=4\npinning=2\n");
    report.sets[1].context =
        parse_batch_context("cpu=Chip B\nkernel=Linux 1.0\nthreads=1\nthreads_setting=\npinning=\n");
    report.machine = recorded_machine(report.sets);
    report.build = recorded_build(report.sets);
    const std::string section = context_section(report);
    EXPECT_NE(section.find("- CPU: Chip A (Documents); Chip B (Artificial images)\n"), std::string::npos) << section;
    EXPECT_NE(section.find("- Kernel: Linux 1.0\n"), std::string::npos) << section;
    EXPECT_NE(section.find("- Commit: abc (Documents); not recorded (Artificial images)\n"), std::string::npos)
        << section;
    EXPECT_NE(section.find("- Memory: not recorded\n"), std::string::npos) << section;
    EXPECT_NE(section.find("| CPU 2 (LABELBENCH_CPU=2) | 4 (LABELBENCH_THREADS) |"), std::string::npos) << section;
    EXPECT_NE(section.find("| none (LABELBENCH_CPU not set) | 1 (every CPU the batch could use) |"), std::string::npos)
        << section;
    // A program both batches ran from one file is one row; one they ran
    // from different files is a row per set.
    for (DataSet& set : report.sets) {
        set.context["program.1"] = "Tessal";
        set.context["program.1.path"] = "/bin/Tessal";
        set.context["program.1.sha256"] = "aa";
        set.context["program.1.own"] = "yes";
        set.context["program.2"] = "Varnel";
        set.context["program.2.path"] = "/bin/Varnel";
        set.context["program.2.own"] = "no";
    }
    report.sets[0].context["program.2.sha256"] = "b1";
    report.sets[1].context["program.2.sha256"] = "b2";
    EXPECT_NE(context_section(report).find("| Data set | Program | Path | SHA-256 | Own |\n|---|---|---|---|---|\n"
                                           "| every set | Tessal | /bin/Tessal | aa | yes |\n"
                                           "| Documents | Varnel | /bin/Varnel | b1 | no |\n"
                                           "| Artificial images | Varnel | /bin/Varnel | b2 | no |\n"),
              std::string::npos)
        << context_section(report);
    // The headline names the threads and the pinning where a batch had more than one thread.
    report.analysis = analyse(report.sets);
    const std::string headline = headline_section(report);
    EXPECT_NE(headline.find("**Documents** (1 image, 2 passes; threads: 4 (LABELBENCH_THREADS), pinning: CPU 2 "
                            "(LABELBENCH_CPU=2))"),
              std::string::npos)
        << headline;
    EXPECT_NE(headline.find("**Artificial images** (1 image, 2 passes)"), std::string::npos) << headline;
    // Many CPUs but no count given: the single-thread programs ran as ever.
    report.sets[1].context["threads"] = "13";
    const std::string ungiven = headline_section(report);
    EXPECT_NE(ungiven.find("**Artificial images** (1 image, 2 passes)"), std::string::npos) << ungiven;
    // Every batch's start and end: the first start, the last end.
    report.sets[0].context["start_utc"] = "2026-05-01T10:00:00Z";
    report.sets[0].context["end_utc"] = "2026-05-01T10:05:00Z";
    report.sets[1].context["start_utc"] = "2026-05-01T10:05:01Z";
    report.sets[1].context["end_utc"] = "2026-05-01T10:09:00Z";
    EXPECT_EQ(recorded_span(report.sets), "2026-05-01T10:00:00Z to 2026-05-01T10:09:00Z (UTC)");
    EXPECT_EQ(parse_batch_context("start_utc=1\nend_utc=2\nstart_utc=3\nend_utc=4\n"),
              (std::map<std::string, std::string>{{"start_utc", "1"}, {"end_utc", "4"}}));
}

TEST(ReportContext, LoadThroughTheBatch) {
    const std::vector<Picture> pages = {{"document/page1.pbm", 64, 100}};
    Report report =
        reportOf("Documents", {"Tessal", "Varnel"}, timed(pages, 2, 4, [](size_t, size_t, int) { return 1.0; }));
    DataSet& set = report.sets.front();
    set.contextRead = true;
    set.context = parse_batch_context("pinning=2\nload_start=0.50 0.40 0.30\n");
    set.passLoads = parse_pass_loads(
        "pinning=2\nload_start=0.50 0.40 0.30\nload_pass=1 3.00 1 1\nload_pass=2\n"
        "load_pass=3 1.00 1 1\nload_pass=4 8.50 2 1\nload_pass=5 2.00 2 1\n");
    EXPECT_EQ(set.passLoads, (std::vector<double>{3, 1, 8.5, 2}));
    report.analysis = analyse(report.sets);
    const Json json = set_json(report, set);
    EXPECT_EQ(nlohmann::json::parse(json.at("load_per_pass").dump()),
              (nlohmann::json{{"passes", 4}, {"min_1min", 1.0}, {"median_1min", 2.5}, {"max_1min", 8.5}}));
    EXPECT_FALSE(json.at("batch").contains("load_pass"));
    EXPECT_EQ(json.at("batch").at("pinning"), "2");
    const std::string context = context_section(report);
    EXPECT_NE(context.find("| at the start 0.50 0.40 0.30; per pass 1.00 / 2.50 / 8.50 (min / median / max of 4) | "
                           "CPU 2 (LABELBENCH_CPU=2) |"),
              std::string::npos)
        << context;
}

}  // namespace
