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
#include "tools/report/results.h"
#include "tools/report/sections.h"

// A verdict in failure messages as the report words it.
void PrintTo(Verdict verdict, std::ostream* out) { *out << verdict_word(verdict); }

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
    report.verdicts = all_verdicts(report.sets);
    return report;
}

const ProgramVerdict& verdictOf(const Report& report, size_t program) {
    for (const ProgramVerdict& v : report.verdicts.front().programs)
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
// scale, by sqrt(2 + 2) x t(1 degree, 97.5%) / 1.96 x sqrt(2 / 1) = 18.3357.
constexpr double kScaleTwoBlocks = 18.335711758686273;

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
// Column 1 by class: density 0.1 (1 + 4) / (1.25 + 5) = 0.80, density 0.5
// (2 + 8) / (1 + 4) = 2.00, size 256 (1 + 2) / (1.25 + 1) = 1.33, size 512
// (4 + 8) / (5 + 4) = 1.33; all images 15 / 11.25 = 1.33. Its times do not
// move between passes, so each interval is its point.
// The copy: 1.00 overall; its blocks alone give 1 / 1.02 and 1 / 0.98, so
// its interval runs from (1 / 1.02)^18.3357 = 0.6955 to (1 / 0.98)^18.3357
// = 1.4484, in every class as well.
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
        double ratio;
        Verdict verdict;
    } classes[] = {{"random images of density 0.1", 2, 0.8, Verdict::Slower},
                   {"random images of density 0.5", 2, 2.0, Verdict::Faster},
                   {"random images of size 256 × 256", 2, 3 / 2.25, Verdict::Faster},
                   {"random images of size 512 × 512", 2, 12.0 / 9, Verdict::Faster}};
    for (size_t c = 0; c < 4; ++c) {
        const ClassVerdict& got = quelto.classes[c];
        EXPECT_EQ(got.name, classes[c].name);
        EXPECT_EQ(got.images, classes[c].images) << got.name;
        EXPECT_NEAR(got.estimate.value, classes[c].ratio, 1e-12) << got.name;
        EXPECT_NEAR(got.estimate.low, classes[c].ratio, 1e-12) << got.name;
        EXPECT_NEAR(got.estimate.high, classes[c].ratio, 1e-12) << got.name;
        EXPECT_EQ(got.verdict, classes[c].verdict) << got.name;
    }
    // Faster over all images taken together, and still "depends on the image".
    EXPECT_EQ(quelto.setVerdict, Verdict::Faster);
    EXPECT_EQ(quelto.verdict, Verdict::DependsOnImage);
    EXPECT_EQ(verdict_text(quelto),
              "depends on the image: faster on random images of density 0.5 and random images of size 256 × "
              "256/512 × 512, slower on random images of density 0.1 (all images: 1.33×, 1.33–1.33)");
    EXPECT_EQ(report.verdicts.front().fastest, 1);
}

// A class that shows no difference points neither way: with the others
// all faster (or all slower) the set's verdict stands. The program takes the
// copy's times on density 0.1 (no difference shown, 0.70–1.45) and a fixed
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
    EXPECT_EQ(verdict_text(copy), "no difference shown (0.70–1.45)");
    for (const ClassVerdict& c : copy.classes) {
        EXPECT_EQ(c.verdict, Verdict::NoDifference) << c.name;
        EXPECT_NEAR(c.estimate.low, std::pow(1 / 1.02, kScaleTwoBlocks), 1e-9) << c.name;
    }
    // The reference's copy would be "faster" or "slower" on a narrower
    // interval: one block's ratio is 1 / 0.98 = 1.02 on its own.
    EXPECT_NEAR(rerun_scale(2), kScaleTwoBlocks, 1e-12);
    // sqrt(10 + 2) x 2.262 / 1.96 x sqrt(10 / 9) for the ten blocks of a full batch.
    EXPECT_NEAR(rerun_scale(10), 4.214110289376483, 1e-9);
    EXPECT_EQ(rerun_scale(1), 0.0);
}

TEST(ReportVerdicts, HeadlineComesFirstWithTheExactWordings) {
    Report report = reportOf("Artificial images", kThree, fourImages());
    const std::string headline = headline_section(report);
    EXPECT_EQ(lineWith(headline, "**Artificial images**"),
              "**Artificial images** (4 images, 2 passes). Fastest: **Quelto** (over all images; against Tessal it "
              "depends on the image). With fewer than 8 images, the intervals speak for these 4 images only.");
    EXPECT_EQ(lineWith(headline, "- Quelto"),
              "- Quelto: depends on the image: faster on random images of density 0.5 and random images of size 256 "
              "× 256/512 × 512, slower on random images of density 0.1 (all images: 1.33×, 1.33–1.33)");
    EXPECT_EQ(lineWith(headline, "- TessalCopy"), "- TessalCopy: no difference shown (0.70–1.45)");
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

TEST(ReportVerdicts, EightImagesAreResampledFewerSpeakForThemselves) {
    const Report four = reportOf("Artificial images", kThree, fourImages());
    EXPECT_TRUE(four.verdicts.front().fewImages);
    EXPECT_FALSE(verdictOf(four, 1).estimate.imagesResampled);
    const std::string section = set_section(four, four.sets.front());
    EXPECT_NE(section.find("With 4 images, the intervals speak for these 4 images only: a resample draws blocks of "
                           "passes, not images."),
              std::string::npos)
        << section;

    // Eight images of one class: the images are drawn too, and the headline
    // has no such note. Ratios 1 and 3 on four images each: the point is
    // (4 + 4) / (4 x 1 + 4 / 3) = 1.5 and the interval holds neither end.
    std::vector<Picture> eight;
    for (int i = 0; i < 8; ++i) eight.push_back({"artificial/random_256_0.5.pbm", 256, 32768});
    const std::vector<ImageResult> images =
        timed(eight, 2, 4, [](size_t i, size_t k, int) { return k == 0 ? 1.0 : i < 4 ? 1.0 : 1.0 / 3; });
    const Report many = reportOf("Artificial images", {"Tessal", "Dorvik"}, images);
    const ProgramVerdict& dorvik = verdictOf(many, 1);
    EXPECT_FALSE(many.verdicts.front().fewImages);
    EXPECT_TRUE(dorvik.estimate.imagesResampled);
    EXPECT_NEAR(dorvik.estimate.value, 1.5, 1e-12);
    EXPECT_LT(dorvik.estimate.low, 1.5);
    EXPECT_GT(dorvik.estimate.high, 1.5);
    EXPECT_TRUE(dorvik.classes.empty());  // one class: nothing to split
    EXPECT_EQ(headline_section(many).find("speak for these"), std::string::npos);
}

// Sixteen images, every pass alike, so that drawing blocks changes nothing
// and the interval is the images' spread alone. The program takes 1 on each;
// the reference 1 on thirteen and 2 on three, so the point is 19 / 16 and a
// resample's ratio is the mean of sixteen draws of the reference's times. It
// is 1, the least it can be, when every draw hits the thirteen: chance
// (13/16)^16 = 3.6%, and 1 + 1/16 up to 16.9%. A 95% interval leaves out
// 2.5% at each end, so it runs from exactly 1; a 90% one would leave out 5%
// and start at 1 + 1/16.
TEST(ReportVerdicts, TheIntervalLeavesOutTwoAndAHalfPercentAtEachEnd) {
    std::vector<Picture> sixteen;
    for (int i = 0; i < 16; ++i) sixteen.push_back({"artificial/random_256_0.5.pbm", 256, 32768});
    const std::vector<ImageResult> images =
        timed(sixteen, 2, 10, [](size_t i, size_t k, int) { return k == 1 ? 1.0 : i < 13 ? 1.0 : 2.0; });
    for (const uint64_t seed : {kVerdictSeed, uint64_t{1}, uint64_t{2}, uint64_t{3}}) {
        const Estimate e = block_ratio(images, nullptr, 1, 0, "Dorvik", false, seed);
        ASSERT_TRUE(e.imagesResampled);
        EXPECT_NEAR(e.value, 19.0 / 16, 1e-12) << seed;
        EXPECT_NEAR(e.low, 1.0, 1e-12) << seed;
        EXPECT_GT(e.high, e.value) << seed;
    }
}

TEST(ReportVerdicts, MinimaAndMediansThatDisagreeAreBothShown) {
    // Twenty passes, ten blocks of two. The reference takes 1.5 ms in every
    // pass; the other 1 ms and 3 ms in turn: by minima 1.5 / 1 = 1.50 faster,
    // by medians (1 + 3) / 2 = 2 ms, 1.5 / 2 = 0.75 slower.
    const std::vector<Picture> pages = {{"document/page1.pbm", 64, 100}, {"document/page2.pbm", 64, 200}};
    const std::vector<ImageResult> images =
        timed(pages, 2, 20, [](size_t, size_t k, int pass) { return k == 0 ? 1.5 : pass % 2 ? 3.0 : 1.0; });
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
    const DriftCheck& drift = report.verdicts.front().drift;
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
    const DriftCheck& faster = sped.verdicts.front().drift;
    EXPECT_TRUE(faster.checked);
    EXPECT_TRUE(faster.drift) << "a machine that sped up is not warned of";
    EXPECT_NEAR(faster.firstLow, 1.80 / 1.475, 1e-12);
    EXPECT_NEAR(faster.lastHigh, 1.15 / 1.475, 1e-12);

    // The same times ±10% in turn: both ends hold 0.9 and 1.1 of the median.
    const std::vector<ImageResult> steady = timed(pages, 2, 20, [](size_t i, size_t k, int pass) {
        return double(i + 1) * double(k + 1) * (pass % 2 ? 1.1 : 0.9);
    });
    const Report calm = reportOf("Documents", {"Tessal", "Varnel"}, steady);
    EXPECT_TRUE(calm.verdicts.front().drift.checked);
    EXPECT_FALSE(calm.verdicts.front().drift.drift);
    EXPECT_EQ(warnings_section(calm).find("Drift"), std::string::npos);

    // Too few passes to tell: no check, no warning.
    const std::vector<ImageResult> short_ = timed(pages, 2, 8, [](size_t, size_t, int pass) { return 1.0 + pass; });
    EXPECT_FALSE(reportOf("Documents", {"Tessal", "Varnel"}, short_).verdicts.front().drift.checked);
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
    EXPECT_EQ(copy.at("text"), "no difference shown (0.70–1.45)");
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
    EXPECT_EQ(names, (std::vector<std::string>{"documents:1", "photographs:1", "random images of size 256 × 256:1", "random images of size 512 × 512:1",
                                               "granular images of grain 4:1", "granular images of grain 16:1",
                                               "other images:1"}));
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
    report.sets[0].context = parse_batch_context("cpu=Chip A\nkernel=Linux 1.0\ncommit=abc\nthreads=4\n"
                                                 "threads_setting=4\npinning=2\n");
    report.sets[1].context = parse_batch_context("cpu=Chip B\nkernel=Linux 1.0\nthreads=1\nthreads_setting=\npinning=\n");
    report.machine = recorded_machine(report.sets);
    report.build = recorded_build(report.sets);
    const std::string section = context_section(report);
    EXPECT_NE(section.find("- CPU: Chip A (Documents); Chip B (Artificial images)\n"), std::string::npos) << section;
    EXPECT_NE(section.find("- Kernel: Linux 1.0\n"), std::string::npos) << section;
    EXPECT_NE(section.find("- Commit: abc (Documents); not recorded (Artificial images)\n"), std::string::npos) << section;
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
    report.verdicts = all_verdicts(report.sets);
    const std::string headline = headline_section(report);
    EXPECT_NE(headline.find("**Documents** (1 image, 2 passes; threads: 4 (LABELBENCH_THREADS), pinning: CPU 2 "
                            "(LABELBENCH_CPU=2))"),
              std::string::npos)
        << headline;
    EXPECT_NE(headline.find("**Artificial images** (1 image, 2 passes)"), std::string::npos) << headline;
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
    Report report = reportOf("Documents", {"Tessal", "Varnel"}, timed(pages, 2, 4, [](size_t, size_t, int) {
                                 return 1.0;
                             }));
    DataSet& set = report.sets.front();
    set.contextRead = true;
    set.context = parse_batch_context("pinning=2\nload_start=0.50 0.40 0.30\n");
    set.passLoads = parse_pass_loads("pinning=2\nload_start=0.50 0.40 0.30\nload_pass=1 3.00 1 1\nload_pass=2\n"
                                     "load_pass=3 1.00 1 1\nload_pass=4 8.50 2 1\nload_pass=5 2.00 2 1\n");
    EXPECT_EQ(set.passLoads, (std::vector<double>{3, 1, 8.5, 2}));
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
