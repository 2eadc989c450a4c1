/*
 * Builds report.json from a finished Report. report_json serialises what report_object assembles,
 * and report_object calls set_json for each data set, which in turn nests the summaries, verdicts
 * and images. Smaller helpers such as estimate_json are shared, so a key changed there changes in
 * several places of the output. Figures that do not exist are written as null, while sections that
 * do not apply, such as verdicts without a reference, are left out, so a reader must allow for
 * both. Programs are held as indices into the set's program list and written as names.
 */
#include "tools/report/json.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "common/parse.h"
#include "tools/report/report.h"

namespace {

// A number, or null for NaN (nlohmann writes infinities as null too).
Json number(double value) { return std::isnan(value) ? Json(nullptr) : Json(value); }

// "0.52 0.61 0.70" as three numbers; null when it is not three numbers.
Json loadAverages(const std::string& text) {
    // Exactly three non-negative numbers are accepted: "0.52 0.61 0.70" becomes an object with
    // 1min, 5min and 15min, while two fields, four fields or a negative one give null. A partly
    // filled object is never returned.
    std::istringstream fields(text);
    const char* const names[] = {"1min", "5min", "15min"};
    Json loads = Json::object();
    for (const char* name : names) {
        std::string field;
        if (!(fields >> field)) return nullptr;
        double value = 0;
        if (!parse_signed_number(field, value) || value < 0) return nullptr;
        loads[name] = value;
    }
    std::string surplus;
    return fields >> surplus ? Json(nullptr) : loads;
}

// Decimal digits that fit 64 bits as a number; null otherwise.
Json unsignedNumber(const std::string& text) {
    uint64_t value = 0;
    return parse_number(text, value) ? Json(value) : Json(nullptr);
}

// Any value other than Agree and Disagree reads as "not checked".
const char* checkName(Check check) {
    return check == Check::Agree ? "agree" : check == Check::Disagree ? "disagree" : "not checked";
}

}  // namespace

Json context_json(const std::vector<ContextItem>& items) {
    Json object = Json::object();
    // Items are keyed by their key alone and the label is dropped; if two items share a key, the
    // later value replaces the earlier one.
    for (const ContextItem& item : items) object[item.key] = item.value;
    return object;
}

Json batch_json(const std::map<std::string, std::string>& context) {
    Json object = Json::object();
    for (const auto& [name, value] : context) {
        // The passes' loads are many lines of one key: load_per_pass holds them.
        if (name == "load_pass") continue;
        // Null means "no number was read", both for keys that are not tried as numbers and for
        // those whose text fails to parse. So "seed=17" is written as the number 17, but
        // "seed=abc" as the string "abc", and a reader must be ready for either type.
        Json parsed = nullptr;
        if (name == "load_before" || name == "load_after" || name == "load_start") parsed = loadAverages(value);
        else if (name == "seed") parsed = unsignedNumber(value);
        // What does not read as the number it should be is kept as recorded.
        object[name] = parsed.is_null() ? Json(value) : parsed;
    }
    return object;
}

// Records how the intervals were made, so that the figures can be judged from the file alone.
// Block counts, resamples, seed and widening come from the constants the program uses, but the
// method text and the 0.95 are literals and have to be edited by hand when the method changes. The
// two keys that say ten blocks fit only while kMaxBlocks is ten.
Json bootstrap_json() {
    return {{"method",
             "blocks of consecutive passes, each image's minimum per block; resamples draw the blocks "
             "for the rerun interval and, apart, in sets of images_resampled_from images or more, the "
             "images for the interval of images like these"},
            {"max_blocks", kMaxBlocks},
            {"images_resampled_from", kImagesResampled},
            {"resamples", kVerdictResamples},
            {"seed", kVerdictSeed},
            {"interval", 0.95},
            {"rerun_scale_ten_blocks", rerun_scale(kMaxBlocks)},
            {"rerun_widening_ten_blocks", kRerunWidening},
            {"rerun_widening_from", "perf/rerun/rerun.sh: reruns of one list, docs/report.md"},
            {"images_interval", "apart from the rerun interval, and no part of the verdict"}};
}

// The verdict here is derived from the estimate alone through verdict_of. A caller with a verdict
// reached on further grounds has to write its own over it, as verdicts_json does for classes. NaN
// bounds become null, so a ratio can appear without an interval.
Json estimate_json(const Estimate& estimate) {
    return {{"ratio", number(estimate.value)},
            {"low", number(estimate.low)},
            {"high", number(estimate.high)},
            {"verdict", verdict_word(verdict_of(estimate))},
            {"images", estimate.images},
            {"images_resampled", estimate.imagesResampled},
            {"images_like_these_low", number(estimate.imagesLow)},
            {"images_like_these_high", number(estimate.imagesHigh)},
            {"rerun_below_log", number(estimate.rerunBelow)},
            {"rerun_above_log", number(estimate.rerunAbove)}};
}

namespace {

Json leftOutJson(const LeftOut& out) {
    return {{"images", out.images()},
            {"wrong_labels", out.wrongLabels},
            {"no_label_image", out.noLabels},
            {"changed_input", out.changedInput},
            {"why", out.why()}};
}

}  // namespace

// The analysis may be null; then reference_untimed_images and each program's left_out are absent
// rather than null. The indices in fastestTied are used without a range test, so they must belong
// to this same set; only fastest may be negative, which means there is none and is written as
// null.
Json verdicts_json(const DataSet& set, const SetVerdicts& verdicts, const SetAnalysis* analysis) {
    Json object = Json::object();
    object["fastest"] = verdicts.fastest >= 0 ? Json(set.programs[size_t(verdicts.fastest)]) : Json(nullptr);
    object["fastest_shown"] = verdicts.fastestShown;
    Json tied = Json::array();
    for (const int k : verdicts.fastestTied) tied.push_back(set.programs[size_t(k)]);
    object["fastest_tied"] = std::move(tied);
    object["images"] = verdicts.images;
    if (analysis) object["reference_untimed_images"] = analysis->referenceUntimed;
    object["few_images"] = verdicts.fewImages;
    const DriftCheck& drift = verdicts.drift;
    object["drift"] = {{"checked", drift.checked},
                       {"drift", drift.drift},
                       {"passes", drift.passes},
                       {"end_passes", drift.endPasses},
                       {"first_low", number(drift.firstLow)},
                       {"first_high", number(drift.firstHigh)},
                       {"last_low", number(drift.lastLow)},
                       {"last_high", number(drift.lastHigh)}};
    Json programs = Json::array();
    for (const ProgramVerdict& v : verdicts.programs) {
        Json program = {
            {"program", set.programs[v.program]}, {"verdict", verdict_word(v.verdict)}, {"text", verdict_text(v)}};
        // A verdict names its program by index, and that index also selects the column of the
        // analysis. With fewer columns than programs, the ones beyond the end get no left_out.
        if (analysis && v.program < analysis->all.columns.size())
            program["left_out"] = leftOutJson(analysis->all.columns[v.program].leftOut);
        program["by_minima"] = estimate_json(v.estimate);
        program["by_medians"] = estimate_json(v.byMedians);
        Json classes = Json::array();
        for (const ClassVerdict& c : v.classes) {
            Json group = {{"class", c.name}, {"kind", c.kind}, {"value", c.value}};
            // update copies the estimate's keys into the same object as class, kind and value,
            // replacing equal names. It has to come before the verdict is set below, or the
            // estimate's own verdict would overwrite the class's.
            group.update(estimate_json(c.estimate));
            // The class's own verdict: most of its images the other way makes it depend on the image.
            group["verdict"] = verdict_word(c.verdict);
            group["mean"] = "geometric mean of the per-image ratios";
            group["ratio_of_totals"] = number(c.estimate.totals);
            group["images_faster"] = c.estimate.imagesFaster;
            group["images_slower"] = c.estimate.imagesSlower;
            classes.push_back(std::move(group));
        }
        program["classes"] = std::move(classes);
        programs.push_back(std::move(program));
    }
    object["programs"] = std::move(programs);
    return object;
}

Json image_json(const DataSet& set, const ImageResult& image) {
    Json object = {{"position", image.position},
                   {"name", image.name},
                   {"height", image.height},
                   {"width", image.width},
                   {"foreground", image.foreground}};
    // A negative count means that no count is known; zero is a real result, an image without
    // components, and stays a number.
    object["components"] = image.components >= 0 ? Json(image.components) : Json(nullptr);
    object["check"] = checkName(image.check);
    if (image.check == Check::Disagree) object["check_detail"] = image.checkDetail;
    object["passes"] = image.passes;
    // Zero is what memcpy_floor_ms returns when no copy could be timed, so it is written as null
    // and not as a copy that took no time.
    object["floor_ms"] = image.floor > 0 ? number(image.floor) : Json(nullptr);
    Json programs = Json::array();
    // The runs are matched to programs by position, run k belonging to program k. The loop ends
    // with the shorter of the two lists, so a program without an entry is missing here rather than
    // shown with nulls.
    for (size_t k = 0; k < image.runs.size() && k < set.programs.size(); ++k) {
        const ProgramRuns& runs = image.runs[k];
        programs.push_back({{"program", set.programs[k]},
                            {"min_ms", number(runs.minimum)},
                            {"median_ms", number(runs.median)},
                            {"iqr_ms", number(runs.iqr)},
                            {"cv", number(runs.cv)},
                            {"failed_runs", runs.failed}});
    }
    object["programs"] = std::move(programs);
    return object;
}

Json summary_json(const DataSet& set, size_t program, const ColumnFigures& figures) {
    const ProgramSummary& s = figures.summary;
    const Estimate& ratio = figures.ratio;
    // within_noise is true when the interval holds 1, ends included: 0.98 to 1.08 is within noise,
    // 1.05 to 1.12 is not. The reference is excluded because its ratio is 1 by definition, which
    // says nothing about noise. A missing bound is NaN, for which both comparisons are false, so
    // the field is then false and not null.
    return {{"program", set.programs[program]},
            {"mean_ms", number(s.mean)},
            {"median_ms", number(s.median)},
            {"spread_cv", number(s.spread)},
            {"failed_runs", s.failedRuns},
            {"runs", s.runs},
            {"images_timed", s.imagesTimed},
            {"images", s.images},
            {"ratio", number(ratio.value)},
            {"ratio_low", number(ratio.low)},
            {"ratio_high", number(ratio.high)},
            {"within_noise",
             !std::isnan(ratio.value) && int(program) != set.reference && ratio.low <= 1 && 1 <= ratio.high},
            {"ratio_images", ratio.images},
            {"left_out", leftOutJson(figures.leftOut)}};
}

// compare_reports takes a set only if it has "key" and "programs", so renaming either here would
// make new reports unreadable to the comparison.
Json set_json(const Report& report, const DataSet& set) {
    Json object = {{"key", set.key},         {"title", set.title}, {"results", set.results},
                   {"present", set.present}, {"list", set.list},   {"list_read", set.listRead}};
    // Three outcomes are kept apart: a list that was read with its checksum, one that was read but
    // whose checksum is not known (list_cksum is null), and one that was not read, which has
    // list_error and no list_cksum at all.
    if (set.listRead)
        object["list_cksum"] = set.listCksum.known ? Json{{"crc", set.listCksum.crc}, {"bytes", set.listCksum.bytes}}
                                                   : Json(nullptr);
    else object["list_error"] = set.listError;
    object["cross_check_read"] = set.checkRead;
    object["malformed_lines"] = set.rejected;
    object["implausible_times"] = set.implausible;
    object["batch"] = batch_json(set.context);
    // Null when the report holds no analysis for this set, so the loads are tested for that before
    // use. load_per_pass is also left out when no pass recorded a load, since its minimum and
    // median would have nothing behind them.
    const SetAnalysis* analysis = analysis_of(report, set);
    if (analysis && analysis->passLoads.passes) {
        const LoadFigures& loads = analysis->passLoads;
        object["load_per_pass"] = {
            {"passes", loads.passes}, {"min_1min", loads.low}, {"median_1min", loads.median}, {"max_1min", loads.high}};
    }
    object["programs"] = set.programs;
    object["reference"] = set.reference >= 0 ? Json(set.programs[size_t(set.reference)]) : Json(nullptr);
    // A default analysis takes the place of a missing one, so that the code below can read through
    // the pointer without testing it. It is declared at function level because the pointer is used
    // until the end.
    const SetAnalysis empty;
    if (!analysis) analysis = &empty;
    object["median_spread_cv"] = number(analysis->medianSpread);
    object["noisy"] = analysis->noisy;

    Json summary = Json::array();
    // Column k holds the figures of program k. Both limits are needed, because an analysis may
    // have fewer columns than the set has programs.
    for (size_t k = 0; k < set.programs.size() && k < analysis->all.columns.size(); ++k)
        summary.push_back(summary_json(set, k, analysis->all.columns[k]));
    object["summary"] = std::move(summary);
    // Verdicts are relative to a reference, so without one the whole section is omitted. The
    // analysis is passed along as well, which adds the counts of images left out.
    if (analysis->present && set.reference >= 0) object["verdicts"] = verdicts_json(set, analysis->verdicts, analysis);
    if (report.withFloor) {
        const ProgramSummary& floor = analysis->all.floor;
        object["floor"] = {
            {"mean_ms", number(floor.mean)}, {"median_ms", number(floor.median)}, {"images_timed", floor.imagesTimed}};
    }
    Json images = Json::array();
    for (const ImageResult& image : set.images) images.push_back(image_json(set, image));
    object["images"] = std::move(images);
    return object;
}

// Repeats the disagreements already present in the images, gathered across sets so that a reader
// finds them in one place. The set's key goes with each entry because positions are counted within
// a set. With no disagreement the result is an empty array, not null.
Json disagreements_json(const Report& report) {
    Json list = Json::array();
    for (const DataSet& set : report.sets)
        for (const ImageResult& image : set.images)
            if (image.check == Check::Disagree)
                list.push_back({{"set", set.key},
                                {"position", image.position},
                                {"name", image.name},
                                {"detail", image.checkDetail}});
    return list;
}

Json two_batches_json(const Report& report) {
    Json list = Json::array();
    // first and second are positions in report.sets and are used unchecked, so sets must not be
    // reordered or removed once the pairs are made. The list is taken from the first set alone.
    for (const TwoBatches& pair : report.twoBatches) {
        Json programs = Json::array();
        for (const TwoBatchProgram& p : pair.programs)
            programs.push_back({{"program", p.program},
                                {"verdict", two_batch_word(p.verdict)},
                                {"first", estimate_json(p.first)},
                                {"second", estimate_json(p.second)},
                                {"change",
                                 {{"ratio", number(p.change)},
                                  {"low", number(p.changeLow)},
                                  {"high", number(p.changeHigh)},
                                  {"shown", p.changeShown}}}});
        list.push_back({{"first", report.sets[pair.first].key},
                        {"second", report.sets[pair.second].key},
                        {"list", report.sets[pair.first].list},
                        {"programs", std::move(programs)}});
    }
    return list;
}

Json report_object(const Report& report) {
    Json sets = Json::array();
    for (const DataSet& set : report.sets) sets.push_back(set_json(report, set));
    // compare_reports refuses a report without a "sets" array, so it is written even when there
    // are no sets. cache_size_assumed is the negation of floorCacheShown: true means that the
    // cache size was not found but assumed.
    return {{"made", report.made},
            {"machine", context_json(report.machine)},
            {"build", context_json(report.build)},
            {"bootstrap", bootstrap_json()},
            {"noisy_spread_threshold_cv", kNoisySpread},
            {"floor_notes", report.floorNotes},
            {"floor_copies",
             {{"out_of_cache", report.withFloor},
              {"last_level_cache_bytes", report.floorCacheBytes},
              {"cache_size_assumed", !report.floorCacheShown}}},
            {"sets", std::move(sets)},
            {"two_batches", two_batches_json(report)},
            {"disagreements", disagreements_json(report)}};
}

std::string report_json(const Report& report) {
    // The replace handler matters because image names and recorded values may hold bytes that are
    // not valid UTF-8: by default dump would throw on them and no report would be written, whereas
    // here they become the replacement character. Valid non-ASCII text is written as it is, since
    // escaping is off.
    return report_object(report).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}
