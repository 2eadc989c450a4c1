/*
 * Turns an analysed Report into the parts of its output: the plans of its charts, the Markdown
 * sections and the CSV of figures per image. Nothing is measured or computed anew here; the
 * functions read the data sets together with the analysis that lies at the same index in the
 * report, found through analysis_of. Pictures are linked by looking up a chart's stem in
 * report.charts, so the plans made by plan_charts have to be stored there before set_section runs,
 * or its text holds no chart links. Most helpers return an empty string when they have nothing to
 * say, and the callers join the pieces without further tests. Blank lines and leading punctuation
 * belong to the pieces themselves, so moving one can break the Markdown around it.
 */
#include "tools/report/sections.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

#include "common/csv.h"
#include "common/text.h"
#include "programs/programs.h"
#include "tools/report/charts.h"
#include "tools/report/machine_section.h"
#include "tools/report/report.h"
#include "tools/report/stats.h"

namespace {

// Takes the smallest and the largest pass count over the images, since images of one set may have
// been timed a different number of times: counts of 50 and 100 give "50 to 100 passes", equal ones
// a single number. The empty set is answered first because front() needs an element.
std::string passesText(const std::vector<ImageResult>& images) {
    if (images.empty()) return "0 passes";
    int low = images.front().passes, high = low;
    for (const ImageResult& image : images) {
        low = std::min(low, image.passes);
        high = std::max(high, image.passes);
    }
    if (low == high) return std::to_string(low) + (low == 1 ? " pass" : " passes");
    return std::to_string(low) + " to " + std::to_string(high) + " passes";
}

// Zero takes the plural form, as in "0 images". Callers pass both forms, so that nothing is built
// by adding an "s".
std::string plural(size_t count, const std::string& one, const std::string& many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The position is given with or without a name, so that an unnamed image can still be found in the
// results file.
std::string imageLabel(const ImageResult& image) {
    return (image.name.empty() ? std::string("an unnamed image") : markdown_code(image.name)) + " (position " +
           std::to_string(image.position) + ")";
}

// Three cases read the same: the batch's record was not read, it lacks the key, or the value is
// empty. loadText compares the result with the literal "not recorded", so the words must stay
// equal in both places.
std::string contextValue(const DataSet& set, const std::string& key) {
    if (!set.contextRead) return "not recorded";
    const auto at = set.context.find(key);
    return at == set.context.end() || at->second.empty() ? "not recorded" : at->second;
}

// The count that threads_text hands back through its second argument is dropped here;
// headlineHeading is the caller that uses it.
std::string threadsOf(const DataSet& set) {
    int count = 0;
    return threads_text(set, count);
}

std::string loadNumber(double value) { return fixed_text(value, 2); }

// Joins up to two parts: the load before and after the batch, or failing both the load at its
// start, and then the figures over the passes. A full text reads "0.10 → 0.90; per pass 0.20 /
// 0.50 / 0.90 (min / median / max of 50)".
std::string loadText(const DataSet& set, const LoadFigures& loads) {
    const std::string before = contextValue(set, "load_before"), after = contextValue(set, "load_after");
    std::string text;
    // One of the two values is enough for this form; the other then reads "not recorded" beside
    // the arrow. The load at the start is used only when both are missing.
    if (before != "not recorded" || after != "not recorded") text = before + " → " + after;
    else if (contextValue(set, "load_start") != "not recorded")
        text = "at the start " + contextValue(set, "load_start");
    // The separator is added only after a first part, so that the per-pass figures can also stand
    // alone.
    if (loads.passes)
        text += (text.empty() ? "" : "; ") + std::string("per pass ") + loadNumber(loads.low) + " / " +
                loadNumber(loads.median) + " / " + loadNumber(loads.high) + " (min / median / max of " +
                std::to_string(loads.passes) + ")";
    return text.empty() ? "not recorded" : text;
}

// " (by per-image medians: …)" where the medians give another verdict.
std::string mediansNote(const ProgramVerdict& verdict) {
    // Gives text only where minima and medians both led to a verdict and the two differ, so an
    // empty result means there is no disagreement to report. The leading "; " lets callers append
    // it straight to the words on the minima.
    const Verdict byMinima = verdict.setVerdict;
    if (verdict.mediansVerdict == byMinima || verdict.mediansVerdict == Verdict::NoData || byMinima == Verdict::NoData)
        return "";
    return "; by per-image medians instead of minima: " + estimate_text(verdict.byMedians);
}

// Has neither a capital nor a full stop, because both callers set it in the middle of a sentence.
std::string fewImagesNote(const SetVerdicts& verdicts) {
    if (verdicts.images == 1) return "the intervals speak for this image only";
    return "the intervals speak for these " + std::to_string(verdicts.images) + " images only";
}

// Finds a planned chart by its file stem. Null means that no chart of that stem is in the report,
// for instance because its script came out empty and plan_charts left it out; callers then write
// no link. The pointer leads into report.charts and lasts only as long as that vector is
// unchanged.
const ChartPlan* chartOf(const Report& report, const std::string& stem) {
    for (const ChartPlan& chart : report.charts)
        if (chart.stem == stem) return &chart;
    return nullptr;
}

// Tied to the fixed keys of three data sets. A set with another key gets an empty name, which
// setPictures takes as having no picture.
std::string pictureOf(const DataSet& set) {
    if (set.key == "documents") return "document.png";
    if (set.key == "artificial") return "random.png";
    if (set.key == "natural") return "natural-picture.png";
    return "";
}

// Per image, for a set of at most kImageTableMost images: each program's
// minimum and median, and its ratio against the reference on that image.
std::string image_table(const DataSet& set, const SetAnalysis& analysis) {
    // The analysis is indexed by image and then by program below, so its rows must follow
    // set.images and its columns set.programs, and each image must hold a ProgramRuns for every
    // program.
    if (set.images.empty()) return "";
    // A long set gets a pointer to the CSV in place of the table. The file name is spelled out
    // here, so it has to match the one under which the text of images_csv is saved.
    if (set.images.size() > kImageTableMost)
        return "\nThe figures of each of the " + std::to_string(set.images.size()) + " images are in `" +
               markdown_cell(set.key) + "_images.csv`.\n";
    // Headings, alignment letters and row cells are built by separate loops that must run in the
    // same order: the image, one column per program, then one ratio per program other than the
    // reference. Three programs with a reference make 1 + 3 + 2 = 6 columns.
    MarkdownTable table{{"Image"}, "l", {}};
    for (const std::string& program : set.programs) {
        table.headings.push_back(markdown_cell(program) + " min / median (ms)");
        table.align += 'r';
    }
    // A set without its reference has -1 here and so gets no ratio columns; the test also has to
    // come before the cast to size_t, which would turn -1 into a huge index.
    for (size_t k = 0; k < set.programs.size(); ++k)
        if (set.reference >= 0 && int(k) != set.reference) {
            table.headings.push_back(markdown_cell(set.programs[k]) + " vs " +
                                     markdown_cell(set.programs[size_t(set.reference)]));
            table.align += 'r';
        }
    const std::vector<std::vector<LeftOut>> leftOut = left_out_of(set.images, set.programs);
    for (size_t i = 0; i < set.images.size(); ++i) {
        const ImageResult& image = set.images[i];
        std::vector<std::string> row = {image.name.empty() ? "image " + std::to_string(image.position)
                                                           : markdown_cell(image.name)};
        for (size_t k = 0; k < set.programs.size(); ++k) {
            const ProgramRuns& runs = image.runs[k];
            std::string cell = format_ms(runs.minimum) + " / " + format_ms(runs.median);
            // The times stay visible with the reason beside them, so a reader can see what was
            // measured although it enters no ratio.
            if (leftOut[i][k].images()) cell += ", left out (" + leftOut[i][k].why() + ")";
            row.push_back(cell);
        }
        for (size_t k = 0; k < set.programs.size(); ++k)
            if (set.reference >= 0 && int(k) != set.reference) row.push_back(format_ratio(analysis.imageRatios[i][k]));
        table.add(std::move(row));
    }
    return "\nPer image: each program's minimum and median over the passes, and its speed against " +
           (set.reference >= 0 ? markdown_cell(set.programs[size_t(set.reference)]) : std::string("the reference")) +
           " on that image alone, with its interval (the times of a program left out there count in no ratio):\n\n" +
           table.text();
}

// The artificial set's charts of time per pixel: against density, a panel
// per size of its random images, and against size.
void addRandomImageCharts(const Report& report, const DataSet& set, const SetAnalysis& analysis,
                          std::vector<ChartPlan>& charts) {
    std::vector<Panel> panels;
    std::vector<std::pair<double, std::string>> sizeTics;
    // The members are indices into analysis.images, not into set.images. The group holds pointers
    // to those images, so the analysis must not change while the panel's data are made.
    for (const SizeFigures& figures : analysis.randomBySize) {
        std::vector<const ImageResult*> group;
        for (const size_t i : figures.members) group.push_back(&analysis.images[i]);
        // Width comes first here, while the results lines and the CSV give the height first.
        const std::string size = std::to_string(figures.width) + " × " + std::to_string(figures.height);
        // The figures are divided down to one pixel by the panel's own pixel count, which puts
        // panels of very different image sizes on a comparable scale.
        panels.push_back({size, per_pixel(density_chart_data(group, set.programs, report.withFloor), figures.pixels)});
        // The tic stands at the size in megapixels, the unit named for the x column of the size
        // chart's data file: an image of 2000 × 1000 is labelled at 2.0.
        sizeTics.emplace_back(double(figures.pixels) / 1e6, size);
    }
    const std::string floorWords = report.withFloor ? "; dashed: the memory copy, out of cache" : "";
    if (!panels.empty()) {
        ChartPlan chart{set.key,
                        set.key + "_density",
                        "Time per pixel against density, one panel per size",
                        set.key + "_density.dat",
                        panels_data_text(panels, "density"),
                        ""};
        // The script is made after the plan because it needs the plan's stem. An empty script
        // means there is nothing to draw, and the plan is then dropped; the other charts here
        // follow the same rule.
        chart.script = panels_chart_script(chart.stem, "Random images: time per pixel against density" + floorWords,
                                           "foreground density", "time per pixel (ns)", panels);
        if (!chart.script.empty()) charts.push_back(chart);
    }
    // Unlike the density chart this one has no test for missing sizes of its own: it rests on the
    // script being empty when there is nothing to draw.
    const LineData sizes = per_pixel_by_size(size_chart_data(analysis.randomBySize, set.programs, report.withFloor));
    LineStyle style;
    style.logX = true;
    style.tightX = true;
    style.ylabel = "time per pixel (ns)";
    style.xtics = sizeTics;
    ChartPlan chart{set.key,
                    set.key + "_size",
                    "Time per pixel against size",
                    set.key + "_size.dat",
                    line_data_text(sizes, "megapixels"),
                    ""};
    chart.script = line_chart_script(chart.stem,
                                     "Random images: time per pixel against size, mean over the densities" + floorWords,
                                     "image size (pixels, log scale)", style, sizes);
    if (!chart.script.empty()) charts.push_back(chart);
}

// The set's verdicts against the reference as a chart.
void addVerdictChart(const DataSet& set, const SetVerdicts& verdicts, std::vector<ChartPlan>& charts) {
    // Needs a set with a reference, since its column is used as an index at once; plan_charts
    // tests that before the call. The suffix "_verdicts" is what setVerdictsText looks up again,
    // so the two must change together.
    const std::string stem = set.key + "_verdicts";
    const std::string& reference = set.programs[size_t(set.reference)];
    const VerdictChart chart =
        verdict_chart(stem, set.title + ": speed against " + reference + ", intervals meant to hold a rerun", verdicts,
                      set.programs, reference);
    if (chart.script.empty()) return;
    // The values are given by position and must follow the order of ChartPlan's fields. Whether
    // the description mentions classes is decided by the first program, which stands for the
    // others.
    charts.push_back({set.key, stem,
                      set.title + ": speed against " + reference + " with intervals" +
                          (verdicts.programs.empty() || verdicts.programs.front().classes.empty()
                               ? std::string()
                               : ", all images and per class"),
                      stem + ".dat", chart.dataText, chart.script});
}

// The set's mean time per program as bars.
void addBarChart(const Report& report, const DataSet& set, const SetAnalysis& analysis,
                 std::vector<ChartPlan>& charts) {
    // The stem is the bare key, so the picture is named after the set alone while its data file
    // carries "_bars". setPictures looks the chart up under that same bare key.
    ChartPlan bars{set.key,
                   set.key,
                   set.title + ": mean time per program",
                   set.key + "_bars.dat",
                   bar_chart_data(analysis.all, set.programs, report.withFloor),
                   ""};
    bars.script = bar_chart_script(
        set.key, set.title + ": mean of the per-image minimum times, " + plural(set.images.size(), "image", "images"),
        analysis.all, set.programs, report.withFloor);
    if (!bars.script.empty()) charts.push_back(bars);
}

}  // namespace

// Needs report.analysis to be filled already: a set without results or without an analysis gets no
// charts. The density and size charts are tied to the key "artificial", and the verdict chart to a
// set that holds the reference program.
std::vector<ChartPlan> plan_charts(const Report& report) {
    std::vector<ChartPlan> charts;
    for (const DataSet& set : report.sets) {
        // The set has to be the element of report.sets itself, hence the loop by reference:
        // analysis_of compares addresses and would find nothing for a copy.
        const SetAnalysis* analysis = analysis_of(report, set);
        if (!set.present || !analysis) continue;
        if (set.key == "artificial") addRandomImageCharts(report, set, *analysis, charts);
        if (set.reference >= 0) addVerdictChart(set, analysis->verdicts, charts);
        addBarChart(report, set, *analysis, charts);
    }
    return charts;
}

std::string header_section(const Report& report) {
    std::string machine;
    // Should several items have the key "cpu", the last one counts. A value of kNotRecorded is
    // cleared afterwards, so that the sentence leaves out the machine instead of saying "on"
    // something unknown.
    for (const ContextItem& item : report.machine)
        if (item.key == "cpu") machine = item.value;
    if (machine == kNotRecorded) machine.clear();
    return "# Labelling benchmark report\n\nBatches run " +
           (report.made == kNotRecorded ? std::string("at times not recorded") : markdown_text(report.made)) +
           (machine.empty() ? "" : " on " + markdown_text(machine)) + ".\n";
}

namespace {

// "**Documents** (12 images, 50 passes)", with the threads and the pinning
// where the batch was given a thread count.
std::string headlineHeading(const DataSet& set) {
    // Ends without a full stop or a line break, because setHeadline continues the line with either
    // ". Fastest" or a colon and the reason for having no verdicts.
    int threads = 0;
    const std::string threadsWords = threads_text(set, threads);
    // Only a count the batch was given: the six programs label on one
    // thread, so every CPU the batch could use says nothing of them.
    const auto setting = set.context.find("threads_setting");
    // An empty setting counts as not given. Together with the test for more than one thread this
    // keeps the bracket down to images and passes for an ordinary batch.
    const bool threadsGiven = setting != set.context.end() && !setting->second.empty();
    return "\n**" + markdown_cell(set.title) + "** (" + plural(set.images.size(), "image", "images") + ", " +
           passesText(set.images) +
           (threads > 1 && threadsGiven
                ? "; threads: " + markdown_cell(threadsWords) + ", pinning: " + markdown_cell(pinning_text(set))
                : std::string()) +
           ")";
}

// ". Fastest: **A**", by its figure alone, or tied with others.
std::string fastestText(const DataSet& set, const SetVerdicts& verdicts) {
    // Four cases in order: no program has a time, one is shown to be fastest, one leads but has no
    // interval to prove it, or several are tied. Each text starts with the full stop that closes
    // the heading and leaves its own last one to setHeadline.
    if (verdicts.fastest < 0) return ". Fastest: none, no program has a time";
    const std::string fastest = "**" + markdown_cell(set.programs[size_t(verdicts.fastest)]) + "**";
    if (verdicts.fastestShown) {
        std::string text = ". Fastest: " + fastest;
        // Being fastest over all images does not rule out being slower than the reference on some
        // classes, so that verdict is added as a reservation. The entry is found by v.program, the
        // program's column, and not by its place in verdicts.programs.
        for (const ProgramVerdict& v : verdicts.programs)
            if (int(v.program) == verdicts.fastest && v.verdict == Verdict::DependsOnImage)
                text += " (over all images; against " + std::string(kReferenceProgram) + " it depends on the image)";
        return text;
    }
    if (verdicts.fastestTied.empty())
        return ". Fastest: " + fastest + " by its figure alone (no interval to tell it from the others)";
    std::string names = fastest;
    // Commas go between the names and "or" before the last: with A fastest and B and C tied, the
    // first round adds ", **B**" and the second " or **C**", giving "**A**, **B** or **C**".
    for (size_t t = 0; t < verdicts.fastestTied.size(); ++t)
        names += (t + 1 == verdicts.fastestTied.size() ? " or **" : ", **") +
                 markdown_cell(set.programs[size_t(verdicts.fastestTied[t])]) + "**";
    // With one tied program there are two names, and "them" is enough; from three names on, the
    // statement is about pairs.
    return ". Fastest: " + names + ", no difference shown between " +
           (verdicts.fastestTied.size() == 1 ? "them" : "any two of them");
}

// What the set's verdicts rest on: few images, drifting passes, images the
// reference has no time on.
std::string headlineNotes(const DataSet& set, const SetVerdicts& verdicts, const SetAnalysis* analysis) {
    // Each sentence starts with a blank because it follows the full stop that setHeadline sets. A
    // null analysis is allowed and merely leaves out the note on untimed images; set.reference
    // must be valid for that note, which setHeadline has tested before.
    std::string text;
    if (verdicts.fewImages)
        text += " With fewer than " + std::to_string(kImagesResampled) + " images, " + fewImagesNote(verdicts) + ".";
    // The words say "below", so the warnings have to follow the headline when the sections are
    // joined.
    if (verdicts.drift.drift) text += " Its passes drifted (see the warning below).";
    if (analysis && analysis->referenceUntimed)
        text += " " + markdown_cell(set.programs[size_t(set.reference)]) + " has no time on " +
                std::to_string(analysis->referenceUntimed) + " of " + plural(set.images.size(), "image", "images") +
                ": every ratio leaves " + (analysis->referenceUntimed == 1 ? "it" : "them") + " out.";
    return text;
}

// One program's verdict in words; a program left out on every image has none.
std::string programHeadline(const ProgramVerdict& verdict, const LeftOut& out, bool everywhere, size_t images) {
    // Wrong labels take precedence over missing times: a program with wrong labels on 3 of 12
    // images that was left out of the other 9 for another reason reads "wrong labels (3 of 12
    // images): no verdict".
    if (everywhere)
        return out.wrongLabels ? "wrong labels (" + std::to_string(out.wrongLabels) + " of " +
                                     plural(images, "image", "images") + "): no verdict"
                               : "no time (" + out.why() + " on every image)";
    // Here the program has at least one usable image, so its verdict stands, followed by the
    // medians where they differ and then by the number of images it was left out on.
    std::string words = verdict_text(verdict) + mediansNote(verdict);
    if (out.images())
        words += "; left out on " + std::to_string(out.images()) + " of " + plural(images, "image", "images") + " (" +
                 out.why() + ")";
    return words;
}

// "- A: 1.78× faster (1.62–2.06)" a program, those left out on every image
// first, then by their ratio, highest first.
std::string programHeadlines(const DataSet& set, const SetVerdicts& verdicts, const SetAnalysis* analysis) {
    // Without an analysis, or for a column beyond its figures, an empty LeftOut stands in, so that
    // the lambdas and the loop below need no test of their own.
    const auto leftOutOf = [&](const ProgramVerdict& v) {
        return analysis && v.program < analysis->all.columns.size() ? analysis->all.columns[v.program].leftOut
                                                                    : LeftOut{};
    };
    const auto everywhere = [&](const ProgramVerdict& v) {
        // The test for more than 0 matters in a set without images: 0 >= 0 alone would call every
        // program left out everywhere.
        return leftOutOf(v).images() > 0 && size_t(leftOutOf(v).images()) >= set.images.size();
    };
    // Pointers are sorted instead of the verdicts, whose order the tables rely on. The stable sort
    // keeps programs of equal ratio in that order.
    std::vector<const ProgramVerdict*> order;
    for (const ProgramVerdict& v : verdicts.programs) order.push_back(&v);
    std::stable_sort(order.begin(), order.end(), [&](const ProgramVerdict* a, const ProgramVerdict* b) {
        if (everywhere(*a) != everywhere(*b)) return everywhere(*a);
        const double x = a->estimate.value, y = b->estimate.value;
        // NaN compares false with every number, so a plain x > y would make it equal to all of
        // them and break the strict weak ordering that std::stable_sort requires. Programs without
        // a ratio therefore go last in their group: 0.90, NaN and 1.78 come out as 1.78, 0.90,
        // NaN.
        if (std::isnan(x) || std::isnan(y)) return !std::isnan(x) && std::isnan(y);
        return x > y;
    });
    std::string text;
    for (const ProgramVerdict* v : order)
        text += "- " + markdown_cell(set.programs[v->program]) + ": " +
                markdown_cell(programHeadline(*v, leftOutOf(*v), everywhere(*v), set.images.size())) + "\n";
    return text;
}

// One set's part of the headline: its heading, the fastest, and each
// program against the reference.
std::string setHeadline(const Report& report, const DataSet& set) {
    std::string text = headlineHeading(set);
    // This return must stay ahead of the calls below, which index set.programs by the reference
    // and take the verdicts by reference, not by pointer.
    const SetVerdicts* verdicts = verdicts_of(report, set);
    if (!verdicts || set.reference < 0 || verdicts->programs.empty())
        return text + ": " + std::string(kReferenceProgram) + " is not among its programs; no verdicts.\n";
    const SetAnalysis* analysis = analysis_of(report, set);
    return text + fastestText(set, *verdicts) + "." + headlineNotes(set, *verdicts, analysis) + "\n\n" +
           programHeadlines(set, *verdicts, analysis);
}

}  // namespace

std::string headline_section(const Report& report) {
    // The explanation is written even when no set is present. The threshold is taken from the
    // constant, so the text follows a change of it.
    std::string text = "\n## Headline\n\nEach program against " + std::string(kReferenceProgram) +
                       " on the same images: above 1× it is faster than " + std::string(kReferenceProgram) +
                       ", below 1× slower. The intervals are drawn to hold a rerun's figure; where one holds 1, "
                       "no difference is shown. In sets of " +
                       std::to_string(kImagesResampled) +
                       " images or more, \"images like these\" beside it is the spread over which images the set "
                       "happens to hold, for other images of the kind: no part of the verdict. Neither sees a shift "
                       "between runs that slows one program more than another: for a difference that matters, give "
                       "the report two batches of one list.\n";
    // Sets without results are passed over here; set_section is where a reader learns that they
    // are missing. The pairs of batches come last because they compare sets already introduced.
    for (const DataSet& set : report.sets)
        if (set.present) text += setHeadline(report, set);
    return text + two_batches_headline(report);
}

// Gives an empty text when the report holds no pair. The members first and second of a pair are
// indices into report.sets and are used unchecked, so they must be in range.
std::string two_batches_headline(const Report& report) {
    std::string text;
    for (const TwoBatches& pair : report.twoBatches) {
        const DataSet& first = report.sets[pair.first];
        const DataSet& second = report.sets[pair.second];
        text += "\n**Two batches of " + markdown_code(first.list) + "**: " + markdown_cell(first.title) + " and " +
                markdown_cell(second.title) +
                ". One batch cannot see a shift between runs that slows one program "
                "more than another; a difference that matters is one that both batches show, and the change "
                "between them (second / first, as report --compare gives it) says how far the figure moved.\n\n";
        for (const TwoBatchProgram& p : pair.programs) {
            // An estimate without a value is NaN and becomes "no time". Three digits are used for
            // both factors and for the change, so that a small move between the batches stays
            // visible.
            const auto ratio = [](const Estimate& e) {
                return std::isnan(e.value) ? std::string("no time") : factor_text(e.value, 3);
            };
            std::string words = two_batch_word(p.verdict);
            // For this verdict the word alone does not say which batch showed what, so the verdict
            // of each is added.
            if (p.verdict == TwoBatchVerdict::NotInBoth)
                words += std::string(" (") + verdict_word(p.firstVerdict) + " in the first, " +
                         verdict_word(p.secondVerdict) + " in the second)";
            words += ": " + ratio(p.first) + " and " + ratio(p.second);
            // The change is the second figure over the first: 1.50 and then 1.65 reads 1.100. It
            // is left out altogether when it is NaN, and whether the figure moved is stated only
            // when both ends of its interval exist.
            if (!std::isnan(p.change)) {
                words += "; second / first " + with_interval(fixed_text(p.change, 3), p.changeLow, p.changeHigh, 3);
                if (!std::isnan(p.changeLow) && !std::isnan(p.changeHigh))
                    words += p.changeShown ? ", the figure moved between the batches" : ", no change shown";
            }
            text += "- " + markdown_cell(p.program) + ": " + markdown_cell(words) + "\n";
        }
    }
    return text;
}

std::string class_section(const DataSet& set, const SetVerdicts& verdicts) {
    // The first program stands for all: if it has no classes there is no table. The test for an
    // empty list must come first, as front() needs an element.
    if (verdicts.programs.empty() || verdicts.programs.front().classes.empty()) return "";
    std::string text = "\nAgainst " + std::string(kReferenceProgram) +
                       " by class of image (a random image counts in its density's class and in its size's):\n\n";
    MarkdownTable table{{"Class", "Images"}, "lr", {}};
    for (const ProgramVerdict& v : verdicts.programs) {
        table.headings.push_back(markdown_cell(set.programs[v.program]));
        table.align += 'l';
    }
    bool few = false;
    // The first program's classes supply the rows, with their names and image counts, so the
    // others must list theirs in the same order. A program with fewer classes gets a dash in the
    // rows it lacks.
    const std::vector<ClassVerdict>& first = verdicts.programs.front().classes;
    for (size_t c = 0; c < first.size(); ++c) {
        // One small class is enough to bring the note under the table.
        few |= first[c].images < kImagesResampled;
        std::vector<std::string> row = {markdown_cell(first[c].name), std::to_string(first[c].images)};
        for (const ProgramVerdict& v : verdicts.programs)
            row.push_back(c < v.classes.size() ? markdown_cell(class_text(v.classes[c])) : "–");
        table.add(std::move(row));
    }
    text += table.text();
    if (few)
        text += "\nThe intervals of classes of fewer than " + std::to_string(kImagesResampled) +
                " images speak for their images only. Where the classes of a program point different ways, its verdict "
                "is \"depends on the image\".\n";
    return text;
}

// A set is recognised by its address, not its key or contents, so the argument must be an element
// of report.sets and never a copy of one. sets[k] belongs to analysis[k]; the loop stops at the
// shorter vector, so sets that have no analysis yet give null. The pointer is lost when
// report.analysis changes.
const SetAnalysis* analysis_of(const Report& report, const DataSet& set) {
    for (size_t k = 0; k < report.sets.size() && k < report.analysis.size(); ++k)
        if (&report.sets[k] == &set) return &report.analysis[k];
    return nullptr;
}

// Stricter than analysis_of: an analysis that exists but is not marked present also gives null.
const SetVerdicts* verdicts_of(const Report& report, const DataSet& set) {
    const SetAnalysis* analysis = analysis_of(report, set);
    return analysis && analysis->present ? &analysis->verdicts : nullptr;
}

// The images a program changed during a batch, from its record
// ("changed_image.N=Program image", "-" for no program): said first of all,
// since the times after the change were taken of another image, if at all.
static std::string changed_images_warning(const Report& report) {
    std::string items;
    size_t changed = 0;
    for (const DataSet& set : report.sets)
        for (const auto& [key, value] : set.context) {
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test. The keys come in text order, so "changed_image.10" is listed before
            // "changed_image.2".
            if (key.rfind("changed_image.", 0) != 0) continue;
            // Only the first blank separates, so an image name may hold blanks: "Alpha my
            // page.pbm" gives the program "Alpha" and the image "my page.pbm". Without a blank the
            // whole value is the program and the image stays unnamed.
            const size_t blank = value.find(' ');
            const std::string program = value.substr(0, blank);
            const std::string image = blank == std::string::npos ? std::string() : value.substr(blank + 1);
            ++changed;
            items += "> - " + markdown_text(set.title) + ": " + (image.empty() ? "an image" : markdown_code(image)) +
                     (program == "-" ? std::string(": changed while no program ran")
                                     : ": changed by " + markdown_text(program)) +
                     "\n";
        }
    if (!changed) return "";
    return "\n> **" + plural(changed, "input image", "input images") +
           " changed during the batch.** A labeller must not change its input: the image's times from the change "
           "on are not taken (`nan`), and it is not shown right by the cross-check.\n>\n" +
           items;
}

namespace {

// The images the programs disagree on: said first, since a time of a wrong
// labelling means nothing.
std::string disagreementsWarning(const Report& report) {
    // The items are collected before the heading because the heading needs their number.
    std::string disagreements;
    size_t disagreeing = 0;
    for (const DataSet& set : report.sets)
        for (const ImageResult& image : set.images)
            if (image.check == Check::Disagree) {
                ++disagreeing;
                // A count of 0 components is a real answer, so it is shown; the negative value for
                // an unknown count is not.
                disagreements += "> - " + markdown_text(set.title) + ": " + imageLabel(image) + ": " +
                                 (image.checkDetail.empty() ? std::string("no details recorded")
                                                            : markdown_text(image.checkDetail)) +
                                 (image.components >= 0
                                      ? " (the first program's count: " + std::to_string(image.components) + ")"
                                      : std::string()) +
                                 "\n";
            }
    if (!disagreeing) return "";
    return "\n> **The programs disagree on " + plural(disagreeing, "image", "images") +
           "**: their label images split the pixels differently or count other numbers of components "
           "(`Program=count`, or `failed` when it gave no label image). The programs named are the odd ones "
           "out, every program where no label image had a majority: their times on that image are left out "
           "of every ratio, verdict, ranking and chart.\n>\n" +
           disagreements;
}

std::string noisyWarning(const Report& report) {
    // All noisy sets share one warning, each with its own spread. Whether a set is noisy comes
    // ready from the analysis; kNoisySpread is only printed here, so the two must mean the same
    // limit.
    std::string noisy;
    for (const DataSet& set : report.sets)
        if (const SetAnalysis* analysis = analysis_of(report, set); analysis && analysis->noisy)
            noisy += (noisy.empty() ? "" : ", ") + format_percent(analysis->medianSpread) + " (" +
                     markdown_text(set.title) + ")";
    if (noisy.empty()) return "";
    return "\n> **Noisy machine.** One image's time moved from pass to pass by a median coefficient of variation "
           "of " +
           noisy + ", above the " + format_percent(kNoisySpread) +
           " at which this report calls a run noisy. The minima and the intervals below take some of it into "
           "account, but small differences mean little. For figures to publish: pin the batch to one CPU "
           "(`LABELBENCH_CPU=N`), run it on a quiet machine (no builds or other benchmarks at the same time), "
           "or take more passes.\n";
}

// The lines of the results and cross-check files that were left out, and
// the times that cannot be a run's.
std::string linesLeftOutWarnings(const Report& report) {
    std::string text;
    // A set can bring up to three warnings, each a quote of its own. The last one gives both its
    // counts even when one is zero, as in "0 malformed lines, 2 lines matching no image of the
    // results".
    for (const DataSet& set : report.sets) {
        if (set.rejected)
            text += "\n> " + markdown_text(set.results) + ": " +
                    plural(set.rejected, "malformed line", "malformed lines") + " left out.\n";
        if (set.implausible)
            text += "\n> " + markdown_text(set.results) + ": " + plural(set.implausible, "time", "times") +
                    " that cannot be a run's (negative, infinite or over " + format_ms(kMaxPlausibleMs) +
                    " ms) counted as failed runs.\n";
        if (set.checkRejected || set.checkUnmatched)
            text += "\n> " + markdown_text(set.results) +
                    ".check: " + plural(set.checkRejected, "malformed line", "malformed lines") + ", " +
                    plural(set.checkUnmatched, "line", "lines") + " matching no image of the results.\n";
    }
    return text;
}

std::string driftWarnings(const Report& report) {
    std::string text;
    // Walks sets and analyses by a shared index, up to the shorter of the two, because it needs
    // both at once.
    for (size_t s = 0; s < report.sets.size() && s < report.analysis.size(); ++s) {
        const DriftCheck& drift = report.analysis[s].verdicts.drift;
        if (!drift.drift) continue;
        // Enough digits that the gap between the two ranges shows.
        const int digits = digits_apart(drift.firstHigh < drift.lastLow ? drift.firstHigh : drift.lastHigh,
                                        drift.firstHigh < drift.lastLow ? drift.lastLow : drift.firstLow);
        // The digits were chosen from the two ends that face each other. With 0.97–0.99 at first
        // and 1.01–1.03 at last, times rose and the pair is 0.99 and 1.01; with the ranges
        // exchanged the second branch picks the same two values. Rounding more coarsely could
        // print both as 1.0 and hide the gap the warning speaks of.
        const std::string levels = "in its first " + std::to_string(drift.endPasses) + " passes at " +
                                   fixed_text(drift.firstLow, digits) + "–" + fixed_text(drift.firstHigh, digits) +
                                   " of each time's median, in its last " + std::to_string(drift.endPasses) + " at " +
                                   fixed_text(drift.lastLow, digits) + "–" + fixed_text(drift.lastHigh, digits);
        text += "\n> **Drift.** " + markdown_cell(report.sets[s].title) + ": the programs ran " + levels +
                ": the two ends do not overlap, so the machine's speed moved during the batch. The intervals take "
                "the blocks of passes into account, but a rerun on a steadier machine may differ more. Pin the batch "
                "(`LABELBENCH_CPU=N`), run it on a quiet machine, or take more passes.\n";
    }
    return text;
}

// The blocks left out of their images' ratios, the first ten named.
std::string outlyingBlocksWarning(const Report& report) {
    std::string outlying;
    size_t outlyingCount = 0;
    for (size_t s = 0; s < report.sets.size() && s < report.analysis.size(); ++s)
        for (const OutlyingBlock& block : report.analysis[s].outlying) {
            // Counting goes on after the tenth block although no more are named, since the heading
            // and the closing line need the total: 13 blocks give ten items and "and 3 more".
            if (++outlyingCount > 10) continue;
            const DataSet& set = report.sets[s];
            // Blocks are numbered from 0 inside and from 1 in the text, so the last of ten reads
            // "block 10 of 10".
            outlying += "> - " + markdown_text(set.title) + ": " + imageLabel(set.images[block.image]) + ": " +
                        markdown_text(set.programs[block.program]) + "'s block " + std::to_string(block.block + 1) +
                        " of " + std::to_string(block.blocks) + " at " + factor_text(block.factor) +
                        " the median of its other blocks\n";
        }
    if (!outlyingCount) return "";
    return "\n> **" + plural(outlyingCount, "block", "blocks") + " far off " +
           (outlyingCount == 1 ? "its image's" : "their images'") +
           " other blocks.** A block of passes whose minimum on an image lies beyond " + format_number(kOutlyingBlock) +
           " times the median of that image's other blocks (or below it by as much) is left out of that "
           "image's ratios, so that one slowed block cannot widen every comparison at once:\n>\n" +
           outlying +
           (outlyingCount > 10 ? "> - and " + std::to_string(outlyingCount - 10) + " more\n" : std::string());
}

}  // namespace

std::string warnings_section(const Report& report) {
    // Warnings that put the results themselves in doubt come ahead of those about the machine's
    // steadiness. Every piece begins with a line break and ends with one, which leaves a blank
    // line between two quotes; without it Markdown would merge them into one.
    std::string text = changed_images_warning(report) + disagreementsWarning(report) + noisyWarning(report) +
                       linesLeftOutWarnings(report) + driftWarnings(report) + outlyingBlocksWarning(report);
    for (const std::string& note : report.floorNotes) text += "\n> Floor not timed: " + markdown_text(note) + ".\n";
    return text;
}

std::string context_section(const Report& report) {
    std::string text = "\n## Machine and build\n\nAs the driver recorded them when each batch started";
    // The opening sentence was left unfinished so that it can end here with or without the times
    // of the batches.
    text += report.made == kNotRecorded ? std::string(".\n\n")
                                        : "; the batches ran " + markdown_text(report.made) + ".\n\n";
    for (const ContextItem& item : report.machine) text += "- " + item.label + ": " + markdown_text(item.value) + "\n";
    for (const ContextItem& item : report.build) text += "- " + item.label + ": " + markdown_text(item.value) + "\n";
    text += programs_table(report.sets);
    // Nine headings, nine alignment letters and the nine cells added per set below must stay in
    // step.
    MarkdownTable batches{{"Data set", "List", "Passes", "Load average (before → after; per pass)", "Pinning",
                           "Threads", "Profile", "Data seed", "Started"},
                          "llrllllll",
                          {}};
    for (const DataSet& set : report.sets) {
        if (!set.present) continue;
        // The analysis may be null; the load cell then gets empty LoadFigures and shows only what
        // the batch's record holds.
        const SetAnalysis* analysis = analysis_of(report, set);
        // A code span in a table cell still needs its pipes escaped.
        std::string list = "not read";
        if (set.listRead) {
            list.clear();
            // Inside a code span Markdown prints backslashes as they are, except before a pipe in
            // a table, so just the pipes are escaped: a list named a|b.txt is written as a\|b.txt.
            // The checksum after it is ordinary text and goes through markdown_cell.
            for (const char c : markdown_code(set.list)) list += c == '|' ? std::string("\\|") : std::string(1, c);
            list += ", " + markdown_cell(cksum_text(set.listCksum));
        }
        // The start in UTC is preferred, and "started" serves records that lack that key. The
        // choice goes by the key's presence, not its value.
        batches.add({markdown_cell(set.title), list, passesText(set.images),
                     markdown_cell(loadText(set, analysis ? analysis->passLoads : LoadFigures{})),
                     markdown_cell(pinning_text(set)), markdown_cell(threadsOf(set)),
                     markdown_cell(contextValue(set, "profile")), markdown_cell(contextValue(set, "seed")),
                     markdown_cell(contextValue(set, set.context.count("start_utc") ? "start_utc" : "started"))});
    }
    text += "\n" + batches.text();
    text +=
        "\nLoad averages are the kernel's over 1, 5 and 15 minutes before and after a batch, and over 1 minute "
        "after each pass as the driver recorded it (minimum / median / maximum); lists are checked with POSIX "
        "`cksum`.";
    std::string spreads;
    // Lists the spread of every present set that was analysed, noisy or not, whereas noisyWarning
    // names those above the limit.
    for (const DataSet& set : report.sets)
        if (const SetAnalysis* analysis = analysis_of(report, set); set.present && analysis)
            spreads += (spreads.empty() ? "" : ", ") + format_percent(analysis->medianSpread) + " (" +
                       markdown_text(set.title) + ")";
    if (!spreads.empty())
        text += " Median spread of one image's times over the passes (coefficient of variation): " + spreads +
                "; above " + format_percent(kNoisySpread) + " the report warns of a noisy machine.";
    return text + "\n";
}

std::string method_section(const Report& report) {
    // The widening depends on the number of blocks and is quoted for the largest number,
    // kMaxBlocks. The other constants are printed from their definitions too, but the words "ten
    // blocks" and "the first and the last fifth" are fixed text and must be changed by hand if the
    // computation changes.
    const std::string rerunScale = fixed_text(rerun_scale(kMaxBlocks), 2);
    std::string text =
        "\n## How to read it\n\n"
        "Every image of a list was labelled by each program once per pass, in a new random order each time. "
        "A program's time on an image is its minimum over the passes (labelling alone, as the program measures it); "
        "the built-in labellers start their clock with their memory allocated, every page of it touched and cleared, "
        "and stop it when every pixel's label is written, and an outside labeller is asked to do the same "
        "(docs/own-labeller.md). "
        "The mean and the median are taken over the images. "
        "Speed vs " +
        std::string(kReferenceProgram) +
        " (and every verdict) compares the programs on the images "
        "both timed: the passes are cut into up to " +
        std::to_string(kMaxBlocks) +
        " blocks of consecutive passes, "
        "each image has its minimum per block, and the ratio is " +
        std::string(kReferenceProgram) +
        "'s total over "
        "the program's of those minima averaged over the blocks; above 1 is faster. Passes are not independent "
        "repeats, since the machine's load moves over minutes, and a whole rerun can meet other load. So the "
        "interval, \"this run, rerun\", comes from a bootstrap that draws whole blocks (the same blocks for every "
        "image), widened " +
        rerunScale +
        " times on a log scale for ten blocks, a factor measured from reruns of "
        "one list (perf/rerun/rerun.sh), so that a rerun's figure falls inside. In a set of " +
        std::to_string(kImagesResampled) +
        " images or more a second bootstrap draws the images: its interval, "
        "\"images like these\", shown beside the first, says how the figure might differ on other images of the "
        "kind, and plays no part in the verdict. Both take " +
        std::to_string(kVerdictResamples) + " resamples with seed " + std::to_string(kVerdictSeed) +
        ", so the same results give the same report. A "
        "ratio whose rerun interval holds 1 is within noise: no difference shown. One batch cannot see a shift "
        "between runs that slows one program more than another (load that slows " +
        std::string(kReferenceProgram) +
        " by 15% and another program by 5%): it looks like the programs' own speeds. For a difference that matters, "
        "run a second batch of the same list and compare the two (report --compare A/report.json B/report.json, "
        "or both results files given to one report with --results twice): a difference is shown when both batches "
        "show it and the change between them is within its interval. Each class of image (random images by "
        "density and by size, granular images by grain, documents, photographs) gets its own verdict, and where a "
        "program is faster on some classes and slower on others its verdict is \"depends on the image\". The same "
        "verdict is drawn from the per-image medians of the blocks, and the report says where the two differ. The "
        "drift check compares the level of the first and the last fifth of the passes (the median over images and "
        "programs of each time over its "
        "median) and warns when their ranges do not overlap. Spread is the median over the images of the coefficient "
        "of variation of the passes' times. A failed run (no time, or one that cannot be a run's) is counted, never "
        "averaged in.";
    // The paragraph on the floor appears only when the report shows one. The shift by 20 turns
    // bytes into whole MiB, rounding down: 33554432 bytes read as 32 MiB. A cache size of 0 means
    // that none was recorded.
    if (report.withFloor)
        text +=
            " The floor is one memcpy of the image's int32 array, as timed by the driver before the batch's "
            "first pass, from and to memory out of the cache: the copies rotate through enough arrays that at "
            "least twice the last-level cache (" +
            (report.floorCacheBytes == 0
                 ? std::string(kNotRecorded)
                 : std::to_string(report.floorCacheBytes >> 20) + " MiB" +
                       (report.floorCacheShown ? "" : ", assumed: the kernel shows no cache sizes")) +
            ") passes between two copies of one array, so small and large images are timed alike. It has no "
            "speed ratio, being no labeller.";
    return text + "\n";
}

namespace {

// "12 images of images/document.txt, 50 passes, results in resultadosDoc.txt.",
// and what the list, the header and the reference change of it.
std::string setIntroduction(const DataSet& set) {
    std::ostringstream md;
    md << plural(set.images.size(), "image", "images");
    // The list is named either here or, with the reason it could not be read, in the sentence
    // further down.
    if (set.listRead) md << " of " << markdown_text(set.list);
    md << ", " << passesText(set.images) << ", results in " << markdown_text(set.results) << ".";
    if (!set.listRead)
        md << " The list " << markdown_text(set.list) << " could not be read (" << markdown_text(set.listError)
           << "): the images are unnamed.";
    // The comparison covers the order as well as the names: the default programs in another order
    // are listed too, since the order decides which column belongs to which program.
    if (set.programs != default_programs()) {
        md << " Programs, from the results file's header:";
        for (size_t k = 0; k < set.programs.size(); ++k) md << (k ? ", " : " ") << markdown_text(set.programs[k]);
        md << ".";
    }
    if (set.reference < 0) md << " " << kReferenceProgram << " is not among them: no speed ratios.";
    // The blank line ends the paragraph, so that the cross-check's text starts one of its own.
    md << "\n\n";
    return md.str();
}

std::string crossCheckText(const DataSet& set) {
    // A missing side file is told apart from a file that was read but checked no image, which ends
    // in "no image checked" below.
    if (!set.checkRead) return "Cross-check: not recorded (no " + markdown_text(set.results) + ".check).\n\n";
    size_t agree = 0, disagree = 0;
    for (const ImageResult& image : set.images) {
        // A true comparison adds 1. An image has one outcome, so the two counts together cannot
        // exceed the number of images and the subtraction below cannot wrap around.
        agree += image.check == Check::Agree;
        disagree += image.check == Check::Disagree;
    }
    const size_t unchecked = set.images.size() - agree - disagree;
    std::ostringstream md;
    // The sentence is put together from up to three clauses. Of 12 images with 9 agreeing and 1
    // not, it reads "the programs **disagree on 1 image** (listed at the top), agree on 9; 2
    // images not checked.".
    md << "Cross-check: ";
    if (disagree)
        md << "the programs **disagree on " << plural(disagree, "image", "images") << "** (listed at the top)";
    else if (agree) md << "every program split the pixels the same way and found the same number of components";
    else md << "no image checked";
    if (agree && disagree) md << ", agree on " << agree;
    if (unchecked && (agree || disagree)) md << "; " << plural(unchecked, "image", "images") << " not checked";
    md << ".\n\n";
    return md.str();
}

// The verdicts beyond the headline: what few images mean, where the medians
// disagree with the minima, the classes, and the verdict chart.
std::string setVerdictsText(const Report& report, const DataSet& set, const SetVerdicts& verdicts) {
    std::ostringstream md;
    if (verdicts.fewImages && set.reference >= 0)
        md << "\nWith " << plural(set.images.size(), "image", "images") << ", " << fewImagesNote(verdicts)
           << ": a resample draws blocks of passes, not images.\n";
    // A program gets a line here only if mediansNote has something to say. The note's leading "; "
    // carries on the sentence begun with the estimate from the minima.
    for (const ProgramVerdict& v : verdicts.programs) {
        const std::string note = mediansNote(v);
        if (!note.empty())
            md << "\n"
               << markdown_cell(set.programs[v.program]) << ": by per-image minima "
               << markdown_cell(estimate_text(v.estimate)) << markdown_cell(note) << ".\n";
    }
    md << class_section(set, verdicts);
    // The stem must be the one addVerdictChart builds. Without a planned chart the text ends with
    // the classes.
    if (const ChartPlan* chart = chartOf(report, set.key + "_verdicts"))
        md << "\n![" << markdown_text(chart->alt) << "](" << chart->stem << ".png)\n";
    return md.str();
}

// The artificial set's random images by size, and its other images apart.
std::string randomImagesText(const Report& report, const DataSet& set, const SetAnalysis& analysis) {
    // Without random images neither table is written, so the table of the other images appears
    // only beside the random ones, to keep the two kinds out of one mean.
    if (analysis.random.empty()) return "";
    std::string text = "\nRandom images by size, mean of the per-image minima (ms):\n\n" +
                       size_table(analysis.randomBySize, set.programs, report.withFloor);
    if (analysis.withOthers)
        text += "\nGranular and other images (" + std::to_string(analysis.others.members.size()) + "):\n\n" +
                summary_table(analysis.others, set.programs, set.reference, report.withFloor);
    return text;
}

// The set's charts of times, and its coloured picture when the output
// folder holds one.
std::string setPictures(const Report& report, const DataSet& set) {
    std::string text;
    // These are the stems of the bar, density and size charts, in the order they appear. The
    // verdict chart is missing on purpose, being linked by setVerdictsText next to the verdicts.
    for (const std::string& stem : {set.key, set.key + "_density", set.key + "_size"})
        if (const ChartPlan* chart = chartOf(report, stem))
            text += "\n![" + markdown_text(chart->alt) + "](" + stem + ".png)\n";
    const std::string picture = pictureOf(set);
    // The folder and the file name are joined without a separator, so outDir must be empty or end
    // in one. The link holds the bare file name and works when the report lies in that folder.
    if (!picture.empty() && std::filesystem::exists(report.outDir + picture))
        text += std::string("\n![") +
                (set.key == "documents"    ? "A document page"
                 : set.key == "artificial" ? "A random image"
                                           : "A photograph") +
                ", one colour per component](" + picture + ")\n";
    return text;
}

}  // namespace

std::string set_section(const Report& report, const DataSet& set) {
    const std::string heading = "\n## " + markdown_cell(set.title) + "\n\n";
    // A set without results still gets its heading and one line, so that its absence is visible in
    // the report.
    if (!set.present) return heading + "No results (" + markdown_text(set.results) + " not found).\n";
    std::string text = heading + setIntroduction(set) + crossCheckText(set);
    const SetAnalysis* analysis = analysis_of(report, set);
    // Without an analysis the section ends after the introduction and the cross-check, which need
    // nothing but the set itself.
    if (!analysis) return text;
    text += summary_table(analysis->all, set.programs, set.reference, report.withFloor);
    const std::string ratios = ratio_sentence(analysis->all, set.programs, set.reference);
    // The sentence may be empty, and then its leading line break is left out as well.
    if (!ratios.empty()) text += "\n" + ratios;
    return text + setVerdictsText(report, set, analysis->verdicts) + image_table(set, *analysis) +
           randomImagesText(report, set, *analysis) + setPictures(report, set);
}

// Writes one heading line and one row per image. The loops for the headings and those for the rows
// must add columns in the same order: nine fixed ones, five per program, the floor, then three per
// program other than the reference. Six programs with a reference make 9 + 30 + 1 + 15 = 55. A
// null analysis is allowed and leaves out the ratios.
std::string images_csv(const DataSet& set, const SetAnalysis* analysis) {
    std::ostringstream csv;
    csv << "position,name,height,width,foreground,components,check,density,passes";
    for (const std::string& name : set.programs)
        for (const char* column : {"_min_ms", "_median_ms", "_iqr_ms", "_cv", "_failed"})
            csv << "," << csv_field(name + column);
    csv << ",floor_ms";
    // The ratios per image come last, so that the columns before keep their places.
    const bool ratios = analysis && set.reference >= 0 && analysis->imageRatios.size() == set.images.size();
    // The flag demands as many rows of ratios as there are images, because the rows below index
    // imageRatios by image; on a mismatch the ratio columns are dropped from heading and rows
    // alike.
    if (ratios)
        for (size_t k = 0; k < set.programs.size(); ++k)
            if (int(k) != set.reference)
                for (const char* column : {"", "_low", "_high"})
                    csv << "," << csv_field(set.programs[k] + "_vs_" + set.programs[size_t(set.reference)] + column);
    csv << "\n";
    size_t i = 0;
    for (const ImageResult& image : set.images) {
        // An unchecked image gets an empty field. The details of a disagreement share one field
        // with the word, so the number of columns is the same for every outcome.
        const std::string check = image.check == Check::Agree      ? "agree"
                                  : image.check == Check::Disagree ? "disagree " + image.checkDetail
                                                                   : "";
        // An unknown number of components leaves its field empty, which keeps it apart from a
        // count of 0. The density of an image with a side of 0 is 0, so nothing is divided by
        // zero.
        csv << image.position << "," << csv_field(image.name) << "," << image.height << "," << image.width << ","
            << image.foreground << "," << (image.components >= 0 ? std::to_string(image.components) : "") << ","
            << csv_field(check) << "," << format_number(image.density()) << "," << image.passes;
        // Goes by image.runs, while the headings go by set.programs: the columns fit only if both
        // have the same length and order.
        for (const ProgramRuns& runs : image.runs)
            csv << "," << format_number(runs.minimum) << "," << format_number(runs.median) << ","
                << format_number(runs.iqr) << "," << format_number(runs.cv) << "," << runs.failed;
        // A floor of 0 means it was not measured and is written as NaN, so that a reader of the
        // file does not take it for a time of zero.
        csv << "," << (image.floor > 0 ? format_number(image.floor) : "NaN");
        if (ratios)
            for (size_t k = 0; k < set.programs.size(); ++k)
                if (int(k) != set.reference) {
                    const Estimate& e = analysis->imageRatios[i][k];
                    csv << "," << format_number(e.value) << "," << format_number(e.low) << "," << format_number(e.high);
                }
        csv << "\n";
        // The counter follows the loop over the images and is the row into imageRatios, so it must
        // advance for every image, with or without ratios.
        ++i;
    }
    return csv.str();
}
