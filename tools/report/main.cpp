// report: summarises the batch benchmark's results files as Markdown tables,
// a JSON file, per-image CSV files and gnuplot charts, next to the
// memory-copy floor, from those files alone: the machine, the build and the
// floor come from what each batch recorded beside its results.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "programs/programs.h"
#include "tools/report/compare.h"
#include "tools/report/context.h"
#include "tools/report/charts.h"
#include "tools/report/json.h"
#include "tools/report/machine_section.h"
#include "tools/report/profile_section.h"
#include "tools/report/results.h"
#include "tools/report/sections.h"
#include "tools/report/threads_section.h"
#include "common/text.h"
#include "common/output_file.h"
#include "common/spawn.h"
#include "tools/bitmap/cli.h"
#include "tools/bitmap/command_line.h"

namespace {

const char* const usage =
    "usage: report [--out DIR] [--no-charts] [--no-floor] BASE_DIR\n"
    "       report --results RESULTS [--results RESULTS2] --list LIST [--title TITLE]\n"
    "              [--context FILE] [--out DIR] [--no-charts] [--no-floor]\n"
    "       report --compare A/report.json B/report.json --out DIR";

// The default folders and the 8 MiB limit told here are set in startReport and by
// kLargestReportJson; change the text together with them.
const char* const about =
    "The first form reads the main job's results, BASE_DIR/resultadosDoc.txt (images\n"
    "of BASE_DIR/images/document.txt), BASE_DIR/resultadosArt.txt (images of\n"
    "BASE_DIR/images/artificial256_8192.txt) and, when it is there,\n"
    "BASE_DIR/resultadosNat.txt (images of BASE_DIR/images/natural.txt), and\n"
    "writes to BASE_DIR/report/. The second reads one batch's results file, its\n"
    "images named by LIST, and writes to DIR, by default beside RESULTS: its name\n"
    "without the extension, then -report/. Given twice, --results names two batches\n"
    "of the one list: each is a data set of its own (TITLE, batch 1 and batch 2),\n"
    "and the headline gives per program its verdict in each and the change between\n"
    "them, which shows a shift between runs that one batch cannot see.\n"
    "\n"
    "For every image and program it takes the minimum, the median and the spread\n"
    "of the times over the passes; failed runs (times that are not numbers, or\n"
    "not plausible ones) are counted, never averaged. Writes report.md (a headline\n"
    "of verdicts against Tessal per data set and class of image, with intervals\n"
    "drawn to hold a rerun's figure and, apart, in sets of 8 images or more, one for\n"
    "images like these; a table per data set: mean and median of the\n"
    "per-image minima, speed relative to Tessal, failed runs), report.json with the same\n"
    "figures, a CSV file per data set and PNG charts (gnuplot). RESULTS.check, the\n"
    "driver's cross-check of the label images, and RESULTS.context, the batch's\n"
    "own record (key=value lines), are read when they are there: the machine, the\n"
    "build, the programs and the floor (a memcpy of each image's int32 array out\n"
    "of the last-level cache) come from the record, as the driver took them before\n"
    "the batch's first pass. The report measures nothing and reads nothing of the\n"
    "machine it runs on: the same files give the same report anywhere.\n"
    "A document.png or random.png already in DIR is shown in the report.\n"
    "\n"
    "The third sets two reports side by side, two builds or two machines: data sets\n"
    "are paired by the images they timed, whatever their titles; per program, its\n"
    "speed against the reference in A and in B and the change B/A with its interval,\n"
    "after what differs between the two machines, builds and batches. Writes\n"
    "DIR/compare.md and DIR/compare.json and prints compare.md. A report.json over\n"
    "8 MiB is refused.\n"
    "\n"
    "RESULTS, LIST and the context file are paths as given or, when nothing is\n"
    "there, the same names under the BASE_DIR the driver takes names under.";

// The leading :: matters in this wrapper and the next: inside this namespace a plain fail would
// find the one-argument function here, which hides the global one.
[[noreturn]] void usageError(const std::string& message) { ::usage_error("report", message); }

[[noreturn]] void fail(const std::string& message) { ::fail("report", message); }

// Goes to stderr, as stdout carries the Markdown of the report.
void note(const std::string& message) { std::fprintf(stderr, "report: %s\n", shown(message).c_str()); }

// What the command line asked for, once parseOptions has checked it. A non-empty compareA selects
// the comparison, else a non-empty results selects one batch, else base names the main job's
// folder; the fields of the other forms are then empty. Code that branches on the form must test
// in that order.
struct Options {
    std::string base;                           // the main job's form
    std::string results, list, title, context;  // one batch's form
    std::string secondResults;                  // a second batch of the same list
    std::string out;
    std::string compareA, compareB;  // the comparison's form
    bool charts = true, floor = true;
    bool oneBatch() const { return !results.empty(); }
};

// The parser only collects words; which options go together is decided by hand below, so that each
// wrong mix gets a message of its own. Paths are resolved last, when the form is known.
Options parseOptions(int argc, char** argv) {
    Options options;
    bool noCharts = false, noFloor = false;
    std::vector<std::string> compare, bases, results;
    CLI::App app{"", "report"};
    make_tool_app(app, usage, about);
    // One value for each use, and TakeAll keeps them all: "--results x --results y" arrives as two
    // entries in order, which become batch 1 and batch 2.
    CLI::Option* const resultsGiven =
        app.add_option("--results", results, "one batch's results file; twice, two batches of one list")
            ->expected(1)
            ->type_name("FILE")
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--list", options.list, "its image list")->type_name("FILE");
    app.add_option("--title", options.title, "its title in the report (default: the results file's name)")
        ->type_name("TITLE");
    app.add_option("--context", options.context, "the batch's record (default: RESULTS.context)")->type_name("FILE");
    // Both values follow one --compare. TakeAll lets a repeated option through to the count check
    // below, which refuses it.
    CLI::Option* const compared = app.add_option("--compare", compare, "two report.json files to compare")
                                      ->expected(2)
                                      ->type_name("FILE")
                                      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--out", options.out, "where the report goes")->type_name("DIR");
    app.add_flag("--no-charts", noCharts, "write no charts (gnuplot is not needed then)");
    app.add_flag("--no-floor", noFloor, "leave out the memory-copy floor the batches recorded");
    // Taken as a vector, though one folder is allowed, so that empty words can be dropped and a
    // second folder refused with a clear message.
    app.add_option("base", bases, "the main job's base folder")->type_name("BASE_DIR");
    read_command_line(app, argc, argv);
    options.charts = !noCharts;
    options.floor = !noFloor;
    // count() is the number of values collected. For --results that equals the number of uses; for
    // --compare one proper use already counts 2 and a repeated one 4.
    if (resultsGiven->count() > 2) usageError("--results at most twice: two batches of one list");
    if (!results.empty()) options.results = results[0];
    if (results.size() > 1) options.secondResults = results[1];
    if (compared->count() > 2) usageError("--compare given twice");
    if (compared->count() == 1) usageError("option --compare needs a value");
    if (compare.size() == 2) {
        options.compareA = compare[0];
        options.compareB = compare[1];
    }
    // An empty word names no folder, as it never did.
    std::erase(bases, std::string());
    // Tested after the empty words are gone, so an empty word beside one folder is accepted.
    if (bases.size() > 1) usageError("one base folder only");
    if (!bases.empty()) options.base = bases[0];
    if (!options.compareA.empty()) {
        if (!options.base.empty() || options.oneBatch() || !options.list.empty() || !options.title.empty() ||
            !options.context.empty())
            usageError("--compare takes two reports and --out, nothing else");
        // The main forms have a default output folder but the comparison has none, its two inputs
        // lying in different places. compareReports relies on this check when it looks at the last
        // character of out.
        if (options.out.empty()) usageError("--compare needs --out DIR, where the comparison goes");
        options.compareA = input_path("report", options.compareA);
        options.compareB = input_path("report", options.compareB);
    } else if (options.oneBatch()) {
        if (!options.base.empty()) usageError("a base folder or --results, not both");
        if (options.list.empty()) usageError("--results needs --list, the list of its images");
        // Paths as given, or else under BASE_DIR, where the driver writes them.
        options.results = input_path("report", options.results);
        if (!options.secondResults.empty()) {
            // A record describes one run, so a single --context could not serve two batches; each
            // then uses the .context file beside its own results.
            if (!options.context.empty()) usageError("--context goes with one --results: each batch has its own");
            options.secondResults = input_path("report", options.secondResults);
            // Compared once both are resolved, so that the test is on the paths that will be
            // opened. One batch set against itself would show no change and look like a steady
            // machine.
            if (options.secondResults == options.results)
                usageError("--results twice names one file: give two batches");
        }
        options.list = input_path("report", options.list);
        if (!options.context.empty()) options.context = input_path("report", options.context);
    } else {
        if (!options.list.empty() || !options.title.empty() || !options.context.empty())
            usageError("--list, --title and --context go with --results");
        if (options.base.empty()) usageError("no base folder given");
        // Later code joins names by plain concatenation, as in base + "report/", and so needs the
        // slash.
        if (options.base.back() != '/') options.base += '/';
    }
    return options;
}

// The file's name without its folder and its last extension: "runs/doc.v2.txt" gives "doc.v2".
std::string stemOf(const std::string& path) {
    const std::filesystem::path name = std::filesystem::path(path).filename();
    const std::string stem = name.stem().string();
    return stem.empty() ? name.string() : stem;
}

// A file stem from a title: letters and digits, lower case, '_' between.
std::string keyOf(const std::string& title) {
    // "Docs, batch 1" becomes "docs_batch_1": the comma adds '_' and the space after it adds
    // nothing, as the key already ends in one. Separators at the front are dropped too.
    std::string key;
    for (const char c : title) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        // The ranges are tested by hand and not through the locale, so each byte of a non-ASCII
        // letter counts as a separator.
        if (plain || (c >= 'A' && c <= 'Z')) key += char(plain ? c : c - 'A' + 'a');
        else if (!key.empty() && key.back() != '_') key += '_';
    }
    while (!key.empty() && key.back() == '_') key.pop_back();
    // A title without one plain letter or digit would leave an empty key and a file named only
    // "_images.csv".
    return key.empty() ? "results" : key;
}

// Sets the switches and the output folder; the sets, records and analysis are filled in later by
// makeReport. Nothing is created on disk here.
Report startReport(const Options& options) {
    Report report;
    report.withCharts = options.charts;
    report.withFloor = options.floor;
    if (!options.out.empty()) report.outDir = options.out;
    else if (options.oneBatch()) {
        const std::filesystem::path results(options.results);
        // "runs/doc.txt" gives "runs/doc-report". A bare "doc.txt" has an empty parent and gives
        // "doc-report" in the current folder.
        report.outDir = (results.parent_path() / (stemOf(options.results) + "-report")).string();
    } else {
        report.outDir = options.base + "report/";
    }
    if (report.outDir.empty()) report.outDir = "./";
    // File names are appended straight to outDir from here on, so it must end in a slash.
    if (report.outDir.back() != '/') report.outDir += '/';
    return report;
}

// results and list are the names as the user knows them, resultsPath and listPath the ones to
// open; they differ only in the main job's form, where the base folder is put in front. The
// cross-check and the record are found by adding a suffix to the results path.
DataSet dataSet(const std::string& key, const std::string& title, const std::string& results, const std::string& list,
                const std::string& resultsPath, const std::string& listPath) {
    DataSet set;
    set.key = key;
    set.title = title;
    set.results = results;
    set.list = list;
    set.resultsPath = resultsPath;
    set.listPath = listPath;
    set.checkPath = resultsPath + ".check";
    set.contextPath = resultsPath + ".context";
    return set;
}

// The data sets to show: the main job's two (and the natural images when
// their results are there), or the one batch.
std::vector<DataSet> dataSets(const Options& options) {
    if (options.oneBatch()) {
        const std::string title = options.title.empty() ? stemOf(options.results) : options.title;
        if (!options.secondResults.empty()) {
            std::vector<DataSet> batches;
            for (const auto& [results, which] :
                 {std::pair{options.results, "batch 1"}, {options.secondResults, "batch 2"}}) {
                // The suffix keeps the two keys apart as well as the titles: "Docs" gives
                // docs_batch_1 and docs_batch_2. The keys name the CSV files, so equal keys would
                // have the second batch written over the first.
                const std::string named = title + ", " + which;
                batches.push_back(dataSet(keyOf(named), named, results, options.list, results, options.list));
            }
            return batches;
        }
        DataSet set = dataSet(keyOf(title), title, options.results, options.list, options.results, options.list);
        // The only place where the record is not taken from beside the results file.
        if (!options.context.empty()) set.contextPath = options.context;
        return {set};
    }
    const std::string& base = options.base;
    std::vector<DataSet> sets;
    const auto add = [&](const char* key, const char* title, const std::string& results, const std::string& list) {
        sets.push_back(dataSet(key, title, results, list, base + results, base + list));
    };
    // These two are listed whether or not their results exist; loadSet leaves a missing one
    // absent, and requireResults ends the run if none is there.
    add("documents", "Documents", "resultadosDoc.txt", "images/document.txt");
    add("artificial", "Artificial images", "resultadosArt.txt", "images/artificial256_8192.txt");
    // With an error_code, exists answers false on a failure and does not throw.
    std::error_code error;
    if (std::filesystem::exists(base + "resultadosNat.txt", error))
        add("natural", "Natural images", "resultadosNat.txt", "images/natural.txt");
    return sets;
}

// Reads a set's results, its list, its cross-check and its batch record. A
// results file that is missing leaves the set absent in the main job's form;
// any other failure ends the report.
void loadSet(DataSet& set, bool oneBatch) {
    // The steps build on each other: the programs come from the results file, the names from the
    // list, the images from both, and the cross-check is joined to those images. The present flag
    // is set only once the results have been read.
    ResultsFile results;
    std::string error;
    std::error_code fsError;
    // A missing file passes quietly only in the main job's form. One batch goes on to
    // read_results, whose failure ends the run.
    if (!oneBatch && !std::filesystem::exists(set.resultsPath, fsError)) return;
    if (!read_results(set.resultsPath, results, error)) fail(set.resultsPath + ": " + error);
    set.present = true;
    set.programs = results.programs;
    // -1 stands for no reference: a results file without kReferenceProgram among its programs is
    // still accepted. Otherwise this is the index of its column.
    set.reference = -1;
    for (size_t k = 0; k < set.programs.size(); ++k)
        if (set.programs[k] == kReferenceProgram) set.reference = int(k);
    // Two different losses: a malformed line is dropped whole, while an implausible time stays in
    // the figures as a failed run. Both counts are kept in the set besides being noted on stderr.
    set.rejected = results.rejected;
    set.implausible = results.implausible;
    if (results.rejected) note(set.resultsPath + ": " + std::to_string(results.rejected) + " malformed lines left out");
    if (results.implausible)
        note(set.resultsPath + ": " + std::to_string(results.implausible) +
             " times that cannot be a run's counted as failed runs");

    // Stays without names when the list cannot be read in the main job's form; the images are then
    // grouped all the same. With --list the user named the file, so a failure there is final.
    std::vector<std::string> names;
    set.listRead = read_list(set.listPath, names, set.listError);
    if (set.listRead) set.listCksum = file_cksum(set.listPath);
    else if (oneBatch) fail(set.listPath + ": " + set.listError);
    else note(set.listPath + ": " + set.listError + " (its images are shown unnamed)");
    // Must come before the cross-check is read, as join_checks works on the images made here.
    set.images = group_by_image(results.lines, set.programs.size(), names);

    // The file may be missing, but one that exists and cannot be read ends the report, so that a
    // broken cross-check is not taken for one that was never made. The record below is treated the
    // same way.
    if (std::filesystem::exists(set.checkPath, fsError)) {
        CheckFile check;
        if (!read_check(set.checkPath, check, error)) fail(set.checkPath + ": " + error);
        set.checkRead = true;
        set.checkRejected = check.rejected;
        set.checkUnmatched = join_checks(set.images, check.lines);
    }
    if (std::filesystem::exists(set.contextPath, fsError)) {
        if (!read_batch_context(set.contextPath, set.context, error)) fail(set.contextPath + ": " + error);
        set.contextRead = true;
        // The loads of the passes are kept in passLoads, apart from the key=value map that the
        // machine section searches.
        read_pass_loads(set.contextPath, set.passLoads);
    }
}

// One present set is enough. Only the main job's form can fail here: in the other, loadSet has
// either marked the set present or already ended the run.
void requireResults(const Report& report, const Options& options) {
    if (std::none_of(report.sets.begin(), report.sets.end(), [](const DataSet& s) { return s.present; }))
        fail("no results file in " + options.base +
             " (resultadosDoc.txt, resultadosArt.txt): run labelbench's option 8 first");
}

// What the batches recorded of where and how they ran, and the floor they
// timed: the report measures nothing itself.
void applyRecords(Report& report) {
    // Needs the records that loadSet read. With --no-floor the recorded times are not copied to
    // the images, and no floor notes arise.
    report.made = recorded_span(report.sets);
    report.machine = recorded_machine(report.sets);
    report.build = recorded_build(report.sets);
    if (report.withFloor)
        apply_recorded_floors(report.sets, report.floorNotes, report.floorCacheBytes, report.floorCacheShown);
    // The notes stay in the report for its text and are repeated here on stderr.
    for (const std::string& floorNote : report.floorNotes) note("floor: " + floorNote);
}

void createOutDir(const Report& report) {
    // A folder that already exists is no error, and missing parents are made too.
    std::error_code error;
    std::filesystem::create_directories(report.outDir, error);
    if (error) fail(report.outDir + ": " + error.message());
}

// Puts the sections in reading order. Profiles are looked up by the set's key and follow their own
// set; a set without one adds nothing. The threads text closes the report and may be empty.
std::string markdown(const Report& report, const std::map<std::string, std::string>& profiles,
                     const std::string& threads) {
    std::string md = header_section(report);
    md += headline_section(report);
    md += warnings_section(report);
    md += context_section(report);
    md += method_section(report);
    for (const DataSet& set : report.sets) {
        md += set_section(report, set);
        if (const auto profile = profiles.find(set.key); profile != profiles.end()) md += profile->second;
    }
    return md + threads;
}

// Every file the report reads, which no output may be written over.
std::vector<FileId> inputsOf(const Report& report) {
    // Absent sets are gone through too, and paths that yield no id are left out. Ids rather than
    // names are kept because one file can be reached by several paths.
    std::vector<FileId> inputs;
    for (const DataSet& set : report.sets)
        for (const std::string& path : {set.resultsPath, set.listPath, set.checkPath, set.contextPath})
            if (FileId id; file_id(path, id)) inputs.push_back(id);
    return inputs;
}

// Every file the report writes, gnuplot's pictures included.
std::vector<std::string> outputsOf(const Report& report) {
    // Must list what writeOutputs and drawCharts write: a file added there and not here escapes
    // the check made before the first write. The PNG pictures matter most, since gnuplot writes
    // them and they never pass through writeFile.
    std::vector<std::string> outputs = {report.outDir + "report.md", report.outDir + "report.json"};
    for (const DataSet& set : report.sets)
        if (set.present) outputs.push_back(report.outDir + set.key + "_images.csv");
    // The same condition as in drawCharts. The chart names come from report.charts, so the charts
    // must be planned before this is called.
    if (report.withCharts && !report.charts.empty()) {
        outputs.push_back(report.outDir + "charts.gp");
        for (const ChartPlan& chart : report.charts) {
            outputs.push_back(report.outDir + chart.dataFile);
            outputs.push_back(report.outDir + chart.stem + ".png");
        }
    }
    return outputs;
}

// Refused before anything is written: an output that is one of the inputs
// under any name.
void refuseInputsAsOutputs(const Report& report, const std::vector<FileId>& inputs) {
    // All outputs are tested in one go, so a clash on the last one is found while the first is
    // still untouched.
    for (const std::string& output : outputsOf(report))
        if (FileId id; file_id(output, id) && std::find(inputs.begin(), inputs.end(), id) != inputs.end())
            fail(output + ": the output would overwrite an input");
}

// The single way to disk for the files this program writes itself. The inputs are handed on to
// write_output at each write, besides the check made beforehand, and a failure ends the run.
void writeFile(const std::string& path, const std::string& text, const std::vector<FileId>& inputs) {
    std::string error;
    if (!write_output(path, text, error, inputs)) fail(path + ": " + error);
}

// Writes the text already built, then the same figures as JSON, then one CSV file for each present
// set. An absent set has no file, as in outputsOf.
void writeOutputs(const Report& report, const std::string& md, const std::vector<FileId>& inputs) {
    writeFile(report.outDir + "report.md", md, inputs);
    writeFile(report.outDir + "report.json", report_json(report), inputs);
    for (const DataSet& set : report.sets)
        if (set.present)
            writeFile(report.outDir + set.key + "_images.csv", images_csv(set, analysis_of(report, set)), inputs);
}

// gnuplot runs in the output folder, so that its script names only the
// report's own files and no folder name given from outside. Charts of the
// largest sets take it some seconds; one that has not ended in five minutes
// never will.
constexpr double kGnuplotLimitSeconds = 300;

void runGnuplot(const std::string& dir, const std::string& script) {
    // Ignored, as a parent may leave it, SIGCHLD would have gnuplot reaped
    // unseen and its end unknown, which run_and_wait takes for no success.
    signal(SIGCHLD, SIG_DFL);
    // The script is given by its bare name because the child runs in dir; a path relative to the
    // present folder would not be found from there. The program itself is looked up in the search
    // path.
    SpawnRequest request;
    request.argv = {"gnuplot", script};
    request.searchPath = true;
    request.folder = dir;
    request.limitSeconds = kGnuplotLimitSeconds;
    const SpawnResult result = run_and_wait(request);
    // Set when the program never ran, most often because it is not installed, hence the hint; the
    // failures below are those of a gnuplot that did start.
    if (result.startError)
        fail(std::string("cannot start gnuplot: ") + std::strerror(result.startError) +
             " (install gnuplot-nox, or use --no-charts)");
    // Tested before the general failure, so that the message can tell that the time limit ended
    // the run.
    if (result.timedOut)
        fail("gnuplot failed on " + dir + script + " (" + how_it_ended(result, kGnuplotLimitSeconds) + ")");
    if (!result.succeeded()) fail("gnuplot failed on " + dir + script);
}

// Writes each chart's data first and starts gnuplot last, as the script reads those files. One run
// draws all the charts: the terminal setting opens the script and each chart's commands are added
// after it.
void drawCharts(const Report& report, const std::vector<FileId>& inputs) {
    if (!report.withCharts || report.charts.empty()) return;
    std::string gp = kChartTerminal;
    for (const ChartPlan& chart : report.charts) {
        writeFile(report.outDir + chart.dataFile, chart.dataText, inputs);
        gp += chart.script;
    }
    writeFile(report.outDir + "charts.gp", gp, inputs);
    runGnuplot(report.outDir, "charts.gp");
}

// The largest report.json that --compare reads. One is about 13 KB, and some
// hundred KB for sets of thousands of images; parsing costs some 18 times
// the file's size in memory.
constexpr uintmax_t kLargestReportJson = uintmax_t{8} << 20;

// A report.json read whole, its size checked first and again as it is read.
Json readReportJson(const std::string& path) {
    // Directories, pipes and devices are refused here, since the size check below means something
    // only for a regular file.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        fail(path + ": " + (error ? error.message() : "not a regular file"));
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error) fail(path + ": " + error.message());
    const std::string tooLarge = path + ": larger than 8 MiB, the most that --compare reads; not a report.json";
    // Exactly 8 MiB, 8388608 bytes, is still read; one byte more is refused before any memory is
    // taken for the text.
    if (size > kLargestReportJson) fail(tooLarge);
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(path + ": cannot be read");
    // Read in pieces and counted, for a file that grew since it was measured.
    std::string text;
    // Comes after the size check, so a huge file cannot ask for a huge buffer.
    text.reserve(static_cast<size_t>(size));
    char piece[65536];
    // The last piece is short: read then reports failure, but gcount is above 0 and its bytes are
    // kept. For 70000 bytes the pieces are 65536 and 4464, and the next read gives 0 and ends the
    // loop.
    while (in.read(piece, sizeof piece) || in.gcount() > 0) {
        text.append(piece, static_cast<size_t>(in.gcount()));
        if (text.size() > kLargestReportJson) fail(tooLarge);
    }
    // The normal end of the file also sets the fail state, so only bad() tells a real read error
    // from it.
    if (in.bad()) fail(path + ": cannot be read");
    // The false turns exceptions off: text that is not JSON comes back as a discarded value, and
    // the message can name the file.
    Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded()) fail(path + ": not JSON");
    return parsed;
}

// The whole of the third form. Both reports are read and compared before the output folder is
// made, so input that is refused leaves nothing behind.
int compareReports(const Options& options) {
    Comparison comparison;
    comparison.a.path = options.compareA;
    comparison.b.path = options.compareB;
    std::string error;
    const Json a = readReportJson(options.compareA), b = readReportJson(options.compareB);
    // The error's first letter tells which report it is about and is replaced by that report's
    // path: "A: no sets" would become "old/report.json: no sets". A message from compare_reports
    // has to keep to this form.
    if (!compare_reports(a, b, comparison, error))
        fail((error[0] == 'A' ? options.compareA : options.compareB) + error.substr(1));
    // Not empty, as parseOptions refuses --compare without --out; back() depends on it.
    std::string out = options.out;
    if (out.back() != '/') out += '/';
    std::error_code made;
    std::filesystem::create_directories(out, made);
    if (made) fail(out + ": " + made.message());
    std::vector<FileId> inputs;
    for (const std::string& path : {options.compareA, options.compareB})
        if (FileId id; file_id(path, id)) inputs.push_back(id);
    // Both outputs are checked before either is written: a refused second
    // one must not leave the first written over.
    for (const std::string& output : {out + "compare.md", out + "compare.json"})
        if (FileId id; file_id(output, id) && std::find(inputs.begin(), inputs.end(), id) != inputs.end())
            fail(output + ": the output would overwrite an input");
    const std::string md = comparison_markdown(comparison);
    writeFile(out + "compare.md", md, inputs);
    // Indented by two spaces, with non-ASCII letters left as they are. The replace handler writes
    // U+FFFD for bytes that are not UTF-8, where the default would throw after compare.md was
    // already written.
    writeFile(out + "compare.json",
              comparison_json(comparison).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", inputs);
    std::fputs(md.c_str(), stdout);
    return 0;
}

// Runs the steps in the order their data needs: load the sets, copy the records into the report,
// analyse, plan the charts, build the text, check the outputs, write. A step that fails ends the
// run there, so whatever can be refused should come before writeOutputs.
int makeReport(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    if (!options.compareA.empty()) return compareReports(options);
    Report report = startReport(options);
    report.sets = dataSets(options);
    for (DataSet& set : report.sets) loadSet(set, options.oneBatch());
    // Stands before the analysis and the output folder, so a wrong base folder ends the run
    // without creating anything.
    requireResults(report, options);
    applyRecords(report);
    report.analysis = analyse(report.sets);
    // Takes the analysis as well as the sets and so must follow analyse.
    report.twoBatches = two_batches(report.sets, report.analysis);
    createOutDir(report);
    if (report.withCharts) report.charts = plan_charts(report);
    // Profiles and threads are sought under the base folder, which the form with --results does
    // not have; both stay empty there.
    const std::map<std::string, std::string> profiles = options.oneBatch() ? std::map<std::string, std::string>{}
                                                                           : add_profile_sections(report, options.base);
    const std::string threads = options.oneBatch() ? std::string() : add_threads_section(report, options.base);
    const std::string md = markdown(report, profiles, threads);
    const std::vector<FileId> inputs = inputsOf(report);
    // Only now are the charts planned and their file names known, and nothing has been written yet
    // but the folder.
    refuseInputsAsOutputs(report, inputs);
    writeOutputs(report, md, inputs);
    drawCharts(report, inputs);
    // Printed last: if gnuplot fails, the run ends before this with the message on stderr, though
    // report.md and report.json are already written.
    std::fputs(md.c_str(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run_tool("report", makeReport, argc, argv); }
