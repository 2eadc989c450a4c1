/*
 * Compares two JSON reports and writes the result as Markdown or as JSON. compare_reports first
 * checks the shape of both, then reads each set into a side, pairs sides that timed the same
 * images, and for each program of a pair has change_between divide B's figure by A's. The
 * Comparison it fills, with sets in A's order and then those B alone has, is what
 * comparison_markdown and comparison_json read; neither goes back to the reports. A figure that is
 * missing travels as NaN from the JSON readers to the output, where it becomes a dash or null.
 */
#include "tools/report/compare.h"

#include <cmath>
#include <limits>
#include <set>

#include "common/text.h"
#include "tools/report/report.h"
#include "tools/report/verdict.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// NaN stands for a member that is missing, null or not a number, so callers test one condition
// with std::isnan. This reader and the next three accept a value that is not an object, which lets
// them be nested without a check at each level.
double numberOf(const Json& object, const char* name) {
    if (!object.is_object()) return kNaN;
    const auto found = object.find(name);
    return found != object.end() && found->is_number() ? found->get<double>() : kNaN;
}

std::string textOf(const Json& object, const char* name) {
    if (!object.is_object()) return "";
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

bool flagOf(const Json& object, const char* name) {
    if (!object.is_object()) return false;
    const auto found = object.find(name);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

// Returns a reference into `object`, or to one shared null, so the result of a hit lives only as
// long as the report does. A null value iterates zero times in nlohmann::json, which is why
// callers can loop over a missing array directly.
const Json& memberOf(const Json& object, const char* name) {
    static const Json none;
    if (!object.is_object()) return none;
    const auto found = object.find(name);
    return found != object.end() ? *found : none;
}

// A value of a context as text: strings as they are, the load averages'
// objects as "1min 5min 15min", other numbers as JSON writes them.
std::string valueText(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_object() && value.contains("1min")) {
        return fixed_text(numberOf(value, "1min"), 2) + " " + fixed_text(numberOf(value, "5min"), 2) + " " +
               fixed_text(numberOf(value, "15min"), 2);
    }
    // Compact, on one line. The replace handler matters: by default dump throws on a string that
    // is not valid UTF-8, and one odd byte in a recorded value would end the comparison.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The figure of `program` in one set: the verdict's figure from the per-image
// minima, whose interval is drawn to hold a rerun's figure; failing that, the
// summary's ratio and interval.
ComparedFigure figureOf(const Json& set, const std::string& program) {
    ComparedFigure figure;
    // Whether the program ran is decided by the set's list of programs alone. A program listed
    // there without any figure stays present with NaN values, which the tables tell apart from one
    // that did not run.
    for (const Json& name : memberOf(set, "programs"))
        if (name.is_string() && name.get<std::string>() == program) figure.present = true;
    if (!figure.present) return figure;
    figure.reference = textOf(set, "reference") == program;
    const Json& verdicts = memberOf(set, "verdicts");
    // The first entry with by_minima settles the figure, even when its ratio is null; the summary
    // is not consulted then. This keeps ratio, low and high from one estimate rather than mixing
    // two. The contains test has to come before entry["by_minima"], as indexing a const object by
    // a missing key is undefined.
    for (const Json& entry : memberOf(verdicts, "programs"))
        if (textOf(entry, "program") == program && entry.contains("by_minima")) {
            const Json& estimate = entry["by_minima"];
            figure.ratio = numberOf(estimate, "ratio");
            figure.low = numberOf(estimate, "low");
            figure.high = numberOf(estimate, "high");
            return figure;
        }
    for (const Json& entry : memberOf(set, "summary"))
        if (textOf(entry, "program") == program) {
            figure.ratio = numberOf(entry, "ratio");
            figure.low = numberOf(entry, "ratio_low");
            figure.high = numberOf(entry, "ratio_high");
        }
    return figure;
}

// Must pass before anything else reads the report: later code indexes report["sets"] on a const
// value, which needs the key to exist. Only the outer shape is checked; members further in go
// through the tolerant readers. `which` is put in front of the message so that the user knows
// which of the two reports was refused.
bool checkReport(const Json& report, const char* which, std::string& error) {
    if (!report.is_object() || !report.contains("sets") || !report["sets"].is_array()) {
        error = std::string(which) + ": not a report: no \"sets\" array";
        return false;
    }
    for (const Json& set : report["sets"])
        if (!set.is_object() || textOf(set, "key").empty() || !set.contains("programs") ||
            !set["programs"].is_array()) {
            error = std::string(which) + ": not a report: a set without \"key\" or \"programs\"";
            return false;
        }
    return true;
}

// One decimal below 9.95%, none from there on. The limit is where one decimal would round up to
// 10.0: 0.0994 gives 9.9%, 0.0995 gives 10%.
std::string percentText(double fraction) { return percent_text(fraction, fraction >= 0.0995 ? 0 : 1); }

// The warnings a report gave a set, in words, from what its JSON holds.
std::vector<std::string> warningsOf(const Json& set, const Json& report) {
    std::vector<std::string> warnings;
    if (flagOf(set, "noisy"))
        warnings.push_back("noisy machine (median spread " + percentText(numberOf(set, "median_spread_cv")) + ")");
    const Json& verdicts = memberOf(set, "verdicts");
    const Json& drift = memberOf(verdicts, "drift");
    if (flagOf(drift, "drift")) {
        const auto range = [&](const char* low, const char* high) {
            return fixed_text(numberOf(drift, low), 3) + "–" + fixed_text(numberOf(drift, high), 3);
        };
        warnings.push_back("drift (first passes at " + range("first_low", "first_high") + ", last at " +
                           range("last_low", "last_high") + ")");
    }
    if (flagOf(verdicts, "few_images")) {
        const double images = numberOf(verdicts, "images");
        warnings.push_back("few images (" + (std::isnan(images) ? std::string("?") : std::to_string(int64_t(images))) +
                           "): its intervals speak for those images only");
    }
    // rfind with position 0 matches only at the start of the key, so this counts the keys that
    // begin with the prefix, one for each changed image.
    size_t changed = 0;
    const Json& batch = memberOf(set, "batch");
    if (batch.is_object())
        for (const auto& [key, value] : batch.items()) changed += key.rfind("changed_image.", 0) == 0;
    if (changed)
        warnings.push_back(std::to_string(changed) + (changed == 1 ? " image" : " images") +
                           " changed by a program during the batch");
    // Disagreements are listed for the whole report, each naming its set by key; that is why this
    // function needs the report as well as the set.
    size_t disagreements = 0;
    for (const Json& entry : memberOf(report, "disagreements"))
        disagreements += textOf(entry, "set") == textOf(set, "key");
    if (disagreements)
        warnings.push_back("the programs disagree on " + std::to_string(disagreements) +
                           (disagreements == 1 ? " image" : " images"));
    for (const Json& entry : memberOf(verdicts, "programs")) {
        const Json& leftOut = memberOf(entry, "left_out");
        const double images = numberOf(leftOut, "images");
        if (!std::isnan(images) && images > 0)
            warnings.push_back(textOf(entry, "program") + " left out on " + std::to_string(int64_t(images)) +
                               (images == 1 ? " image" : " images") +
                               (textOf(leftOut, "why").empty() ? "" : " (" + textOf(leftOut, "why") + ")"));
    }
    return warnings;
}

// Collects what the comparison needs of one set, apart from the programs' figures, which
// comparePair reads from the JSON again by the side's key.
ComparedSide sideOf(const Json& set, const Json& report) {
    ComparedSide side;
    // Only an explicit false marks a set as not present; a set without the member counts as
    // present.
    side.present = !(set.contains("present") && set["present"] == false);
    side.key = textOf(set, "key");
    side.title = textOf(set, "title");
    if (side.title.empty()) side.title = side.key;
    side.reference = textOf(set, "reference");
    side.list = textOf(set, "list");
    const Json& cksum = memberOf(set, "list_cksum");
    // The checksum is taken only when both numbers are integers of at least 0, so that the
    // conversion to uint64_t below keeps their value. Otherwise cksumKnown is left as it was and
    // sameImages goes by that.
    const auto count = [](const Json& value) { return value.is_number_integer() && value.get<int64_t>() >= 0; };
    if (count(memberOf(cksum, "crc")) && count(memberOf(cksum, "bytes"))) {
        side.cksumKnown = true;
        side.crc = cksum["crc"].get<uint64_t>();
        side.bytes = cksum["bytes"].get<uint64_t>();
    }
    // An image without a name adds an empty string rather than being dropped: the count stays
    // right, and sameImages refuses such a list because it cannot tell what was timed.
    for (const Json& image : memberOf(set, "images")) side.images.push_back(textOf(image, "name"));
    side.warnings = warningsOf(set, report);
    const Json& batch = memberOf(set, "batch");
    if (batch.is_object())
        for (const auto& [key, value] : batch.items()) side.batch.emplace_back(key, valueText(value));
    // The load per pass lies beside the batch in the JSON, not in it. It is added to side.batch
    // under its own name so that loadOf finds it with the other loads; addDifferences reads the
    // JSON batch and does not see it.
    if (const Json& loads = memberOf(set, "load_per_pass"); loads.is_object()) {
        side.batch.emplace_back("load_per_pass", fixed_text(numberOf(loads, "min_1min"), 2) + " / " +
                                                     fixed_text(numberOf(loads, "median_1min"), 2) + " / " +
                                                     fixed_text(numberOf(loads, "max_1min"), 2));
    }
    return side;
}

// The same images: the same names in the same order, every one named, and
// lists whose checksums agree (where both are known).
bool sameImages(const ComparedSide& a, const ComparedSide& b) {
    if (a.images.empty() || a.images != b.images) return false;
    for (const std::string& name : a.images)
        if (name.empty()) return false;
    // A checksum on one side only counts as different lists, since nothing confirms the match.
    // With none on either side, the names alone decide.
    if (a.cksumKnown != b.cksumKnown) return false;
    return !a.cksumKnown || (a.crc == b.crc && a.bytes == b.bytes);
}

ComparedSource sourceOf(const Json& report) {
    ComparedSource source;
    source.made = textOf(report, "made");
    source.cpu = textOf(memberOf(report, "machine"), "cpu");
    source.commit = textOf(memberOf(report, "build"), "commit");
    return source;
}

// Appends the names not yet in the list, so calling it for A and then B gives A's order followed
// by the programs B alone ran.
void addPrograms(const Json& set, std::vector<std::string>& names) {
    for (const Json& name : memberOf(set, "programs")) {
        if (!name.is_string()) continue;
        const std::string text = name.get<std::string>();
        bool seen = false;
        for (const std::string& known : names) seen = seen || known == text;
        if (!seen) names.push_back(text);
    }
}

// Keys of one object that differ from the other's, as "group: key".
void addDifferences(const std::string& group, const Json& a, const Json& b, std::vector<ContextDifference>& out,
                    const std::set<std::string>& skipped = {}) {
    // The union of both objects' keys, each once: A's first, then those found only in B. A side
    // that is not an object adds no keys, and the other side's keys then all show as differences.
    std::vector<std::string> keys;
    for (const Json* object : {&a, &b})
        if (object->is_object())
            for (const auto& [key, value] : object->items()) {
                // What the batch met or measured rather than how it ran: the
                // images it changed (warned of per set), when it ran, and the
                // floor's and the copy's times, which differ in every batch.
                bool seen = skipped.count(key) > 0;
                for (const char* prefix : {"changed_image.", "floor.", "copy."})
                    seen = seen || key.rfind(prefix, 0) == 0;
                for (const std::string& known : keys) seen = seen || known == key;
                if (!seen) keys.push_back(key);
            }
    for (const std::string& key : keys) {
        const Json& x = memberOf(a, key.c_str());
        const Json& y = memberOf(b, key.c_str());
        // Values are compared as the text that will be shown, so a row never has two equal cells.
        // It also means that 2 and 2.0 count as different. A recorded null reads the same as a
        // missing key.
        const std::string textA = x.is_null() ? "not recorded" : valueText(x);
        const std::string textB = y.is_null() ? "not recorded" : valueText(y);
        if (textA != textB) out.push_back({group + key, textA, textB});
    }
}

// The reference is tested before the ratio, so it reads as 1× whether or not the report stored a
// ratio for it.
std::string figureText(const ComparedFigure& figure) {
    if (!figure.present) return "–";
    if (figure.reference) return "1× (reference)";
    if (std::isnan(figure.ratio)) return "–";
    return ratio_with_interval(figure.ratio, figure.low, figure.high);
}

std::string changeFigureText(const ComparedChange& change) {
    if (std::isnan(change.ratio)) return "–";
    return with_interval(fixed_text(change.ratio, 3), change.low, change.high, 3);
}

// JSON has no NaN, so a missing figure is written as null, which numberOf would read back as NaN.
Json number(double value) { return std::isnan(value) ? Json(nullptr) : Json(value); }

// Null when the program did not run in that set; an object whose numbers are null when it ran but
// has no figure.
Json figureJson(const ComparedFigure& figure) {
    if (!figure.present) return nullptr;
    return {{"ratio", number(figure.ratio)},
            {"low", number(figure.low)},
            {"high", number(figure.high)},
            {"reference", figure.reference}};
}

std::string sourceLine(const char* which, const ComparedSource& source) {
    std::string line = "- " + std::string(which) + ": " + markdown_cell(source.path);
    std::string about;
    if (!source.made.empty()) about += "made " + markdown_cell(source.made);
    if (!source.cpu.empty()) about += (about.empty() ? "" : ", ") + markdown_cell(source.cpu);
    if (!source.commit.empty()) about += (about.empty() ? "" : ", commit ") + markdown_cell(source.commit);
    return line + (about.empty() ? "" : " (" + about + ")") + "\n";
}

std::string warningsText(const char* which, const ComparedSide& side) {
    std::string text;
    for (const std::string& warning : side.warnings)
        text += "> " + std::string(which) + ": " + markdown_cell(warning) + "\n";
    return text;
}

std::string sideListText(const ComparedSide& side) {
    std::string text = side.list.empty() ? std::string("no list") : markdown_code(side.list);
    if (side.cksumKnown) text += ", cksum " + std::to_string(side.crc) + ", " + std::to_string(side.bytes) + " bytes";
    return text + ", " + std::to_string(side.images.size()) + (side.images.size() == 1 ? " image" : " images");
}

}  // namespace

// NaN rather than 0, so that a figure nobody filled in cannot pass for a measured ratio.
ComparedFigure::ComparedFigure() : ratio(kNaN), low(kNaN), high(kNaN) {}

ComparedChange::ComparedChange() : ratio(kNaN), low(kNaN), high(kNaN) {}

// Ratios are speeds against the reference, so B/A above 1 means faster in B. The order of the
// tests matters: a program on one side only, then the reference on both sides, then missing
// figures. The division and the logarithms need values above 0, which the guards ensure.
ComparedChange change_between(const ComparedFigure& a, const ComparedFigure& b) {
    ComparedChange change;
    if (!a.present || !b.present) {
        change.change = Change::OneSideOnly;
        return change;
    }
    if (a.reference && b.reference) {
        change.change = Change::Reference;
        return change;
    }
    if (std::isnan(a.ratio) || std::isnan(b.ratio) || !(a.ratio > 0) || !(b.ratio > 0)) return change;
    change.ratio = b.ratio / a.ratio;
    // With a bound missing, the ratio is still returned for display, but without an interval or a
    // verdict of faster or slower.
    for (double value : {a.low, a.high, b.low, b.high})
        if (std::isnan(value) || !(value > 0)) return change;
    // Distances from each ratio to its bounds on a log scale, where a quotient becomes a
    // difference and A's and B's distances can be combined.
    const double aBelow = std::log(a.ratio / a.low), aAbove = std::log(a.high / a.ratio);
    const double bBelow = std::log(b.ratio / b.low), bAbove = std::log(b.high / b.ratio);
    // B/A is lowest when B is low and A is high, so the lower bound joins B's distance below with
    // A's distance above, and the upper bound the reverse. Example: A 2.0 (1.8 to 2.2) and B 2.6
    // (2.34 to 2.86) give 1.3. The distances 0.105 and 0.095 have a root mean square of 0.100, so
    // the interval is about 1.18 to 1.44 and the change counts as faster.
    change.low = change.ratio * std::exp(-std::sqrt((bBelow * bBelow + aAbove * aAbove) / 2));
    change.high = change.ratio * std::exp(std::sqrt((bAbove * bAbove + aBelow * aBelow) / 2));
    change.change = change.low > 1 ? Change::Faster : change.high < 1 ? Change::Slower : Change::NoChangeShown;
    return change;
}

// These words go into the Markdown table and also into the JSON as "verdict", so rewording one
// changes both outputs. The switch has no default, which lets compilers that check it point out a
// newly added Change without a word here.
const char* change_word(Change change) {
    switch (change) {
    case Change::Faster: return "faster in B";
    case Change::Slower: return "slower in B";
    case Change::NoChangeShown: return "no change shown";
    case Change::NoFigure: return "no interval";
    case Change::OneSideOnly: return "in one report only";
    case Change::Reference: return "reference";
    case Change::OtherReference: return "other reference";
    }
    return "";
}

std::string change_text(const ComparedChange& change) {
    // By how much: the speed gained, or the time added, so that ×1.10 of the
    // time reads "slower by 10%".
    if (change.change == Change::Faster) return "faster in B by about " + percentText(change.ratio - 1);
    // A ratio of 0.909 gives 1 / 0.909 - 1, about 0.10: the same work takes 10% more time in B. 1
    // - ratio would give 9%, the speed lost.
    if (change.change == Change::Slower) return "slower in B by about " + percentText(1 / change.ratio - 1);
    return change_word(change.change);
}

namespace {

// The first set with the key is returned, so keys have to be unique within a report for a side to
// get its own figures. The result refers into `report`.
const Json& setJsonOf(const Json& report, const std::string& key) {
    for (const Json& set : report["sets"])
        if (textOf(set, "key") == key) return set;
    return memberOf(report, "");
}

// What a batch recorded under `key`, "not recorded" when it did not.
std::string recordedOf(const ComparedSide& side, const std::string& key) {
    for (const auto& [name, value] : side.batch)
        if (name == key) return value;
    return "not recorded";
}

// The load always differs a little: shown whenever either side recorded it.
std::string loadOf(const ComparedSide& side) {
    return recordedOf(side, "load_before") + " → " + recordedOf(side, "load_after") + "; per pass " +
           recordedOf(side, "load_per_pass");
}

// The rows of a pair of sets over the same images, and what differs between
// their batches' records.
void comparePair(const Json& a, const Json& b, bool severalSets, ComparedSet& compared,
                 std::vector<ContextDifference>& differences) {
    const Json& setA = setJsonOf(a, compared.a.key);
    const Json& setB = setJsonOf(b, compared.b.key);
    const std::string prefix = severalSets ? compared.title + ": batch: " : "batch: ";
    // The skipped keys are times that differ between runs and the loads, which the single load row
    // below shows together instead of one row each.
    addDifferences(prefix, memberOf(setA, "batch"), memberOf(setB, "batch"), differences,
                   {"started", "finished", "start_utc", "end_utc", "load_before", "load_after", "load_start"});
    if (loadOf(compared.a) != loadOf(compared.b))
        differences.push_back({prefix + "load (before → after; per pass min / median / max)", loadOf(compared.a),
                               loadOf(compared.b)});
    std::vector<std::string> programs;
    addPrograms(setA, programs);
    addPrograms(setB, programs);
    const bool sameReference = compared.a.reference == compared.b.reference;
    for (const std::string& program : programs) {
        ComparedRow row;
        row.program = program;
        row.a = figureOf(setA, program);
        row.b = figureOf(setB, program);
        row.change = change_between(row.a, row.b);
        // With different references the two ratios measure different things, so the verdict from
        // change_between is replaced, while its B/A number stays in the row. A program that ran on
        // one side only keeps that verdict.
        if (!sameReference && row.a.present && row.b.present) row.change.change = Change::OtherReference;
        // The warning goes to the side that did run the program, so "here" is right under that
        // side's letter in the Markdown.
        if (row.a.present != row.b.present)
            (row.a.present ? compared.a : compared.b)
                .warnings.push_back(program + " ran here only: left out of the comparison");
        compared.rows.push_back(row);
    }
}

std::vector<ComparedSide> sidesOf(const Json& report) {
    std::vector<ComparedSide> sides;
    // Sets marked as not present are dropped here, so they are not paired, not listed, and not
    // counted when deciding whether the differences need a set's title.
    for (const Json& set : report["sets"])
        if (ComparedSide side = sideOf(set, report); side.present) sides.push_back(side);
    return sides;
}

}  // namespace

// The caller sets out.a.path and out.b.path beforehand; the rest of `out` is replaced. On false,
// `error` holds the reason and `out` is untouched, because both checks run before the first write.
bool compare_reports(const Json& a, const Json& b, Comparison& out, std::string& error) {
    if (!checkReport(a, "A", error) || !checkReport(b, "B", error)) return false;
    // sourceOf builds a new source without a path, so the caller's paths are saved across the two
    // assignments.
    const std::string pathA = out.a.path, pathB = out.b.path;
    out.a = sourceOf(a);
    out.b = sourceOf(b);
    out.a.path = pathA;
    out.b.path = pathB;
    out.sets.clear();
    out.differences.clear();
    addDifferences("machine: ", memberOf(a, "machine"), memberOf(b, "machine"), out.differences);
    addDifferences("build: ", memberOf(a, "build"), memberOf(b, "build"), out.differences);

    const std::vector<ComparedSide> sidesA = sidesOf(a), sidesB = sidesOf(b);
    std::vector<bool> usedB(sidesB.size(), false);

    // First the pairs over the same images, then what is left: one title (or
    // key) over other images, and sets in one report only.
    std::vector<int> pairOf(sidesA.size(), -1);
    // All pairs by images are fixed before any match by title. In a single pass, an earlier set of
    // A could claim a set of B by its title although a later set of A timed that set's very
    // images. usedB lets each set of B be taken once; with several candidates the first in B's
    // order wins.
    for (size_t i = 0; i < sidesA.size(); ++i)
        for (size_t j = 0; j < sidesB.size() && pairOf[i] < 0; ++j)
            if (!usedB[j] && sameImages(sidesA[i], sidesB[j])) {
                pairOf[i] = int(j);
                usedB[j] = true;
            }
    for (size_t i = 0; i < sidesA.size(); ++i) {
        ComparedSet compared;
        compared.a = sidesA[i];
        compared.title = sidesA[i].title;
        if (pairOf[i] >= 0) {
            compared.paired = true;
            compared.b = sidesB[size_t(pairOf[i])];
            // comparePair also appends to out.differences and to the warnings of both sides, so it
            // has to run after compared.a and compared.b are filled and before the set is moved
            // into out.sets.
            comparePair(a, b, sidesA.size() > 1 || sidesB.size() > 1, compared, out.differences);
        } else {
            for (size_t j = 0; j < sidesB.size(); ++j)
                if (!usedB[j] && (sidesB[j].title == sidesA[i].title || sidesB[j].key == sidesA[i].key)) {
                    compared.otherImages = true;
                    compared.b = sidesB[j];
                    usedB[j] = true;
                    break;
                }
        }
        out.sets.push_back(std::move(compared));
    }
    for (size_t j = 0; j < sidesB.size(); ++j)
        if (!usedB[j]) {
            ComparedSet compared;
            compared.b = sidesB[j];
            compared.title = sidesB[j].title;
            out.sets.push_back(std::move(compared));
        }
    return true;
}

// Sets over other images and sets in one report end after a single line, as they have no rows;
// only paired sets get warnings and a table.
std::string comparison_markdown(const Comparison& comparison) {
    std::string md = "# Two reports compared\n\n";
    md += sourceLine("A", comparison.a);
    md += sourceLine("B", comparison.b);
    md += "\n## What differs\n\n";
    if (comparison.differences.empty())
        md += "Nothing that the two reports recorded of their machine, build and batches.\n";
    else {
        MarkdownTable table{{"What", "A", "B"}, "lll", {}};
        for (const ContextDifference& d : comparison.differences)
            table.add({markdown_cell(d.what), markdown_cell(d.a), markdown_cell(d.b)});
        md += table.text();
    }
    md +=
        "\nData sets are paired by the images they timed (the list's checksum and the images' names), whatever "
        "their titles. Per program: its speed against the reference in A and in B, each with the interval its "
        "report draws to hold a rerun's figure, and the change B/A. Each report's interval already spans how far "
        "a rerun may lie, so the change's interval takes the root mean square of the two reports' distances on a "
        "log scale; a change is shown only where that interval leaves out 1.\n";
    for (const ComparedSet& set : comparison.sets) {
        md += "\n## " + markdown_cell(set.title) + "\n\n";
        if (set.otherImages) {
            md += "Other images: A timed " + sideListText(set.a) + ", B " + sideListText(set.b) + ". Not compared.\n";
            continue;
        }
        if (!set.paired) {
            // Relies on a side that was never filled having `present` false; comparison_json uses
            // the same sign to write null for it.
            md += std::string("In ") + (set.a.present ? "A" : "B") + " only.\n";
            continue;
        }
        if (set.b.title != set.a.title) md += "Titled " + markdown_cell(set.b.title) + " in B. ";
        md += "The same images in both: " + sideListText(set.a) + ".";
        if (set.a.reference != set.b.reference)
            md += " The reference differs: " + markdown_cell(set.a.reference) + " in A, " +
                  markdown_cell(set.b.reference) + " in B; the ratios are not comparable.";
        else if (!set.a.reference.empty()) md += " Against " + markdown_cell(set.a.reference) + ".";
        md += "\n\n";
        const std::string warnings = warningsText("A", set.a) + warningsText("B", set.b);
        // The extra blank line ends the quoted warnings; without it Markdown could take the
        // table's first line as a continuation of the quote.
        if (!warnings.empty()) md += warnings + "\n";
        MarkdownTable table{{"Program", "A", "B", "B / A", "Change"}, "lrrrl", {}};
        for (const ComparedRow& row : set.rows)
            table.add({markdown_cell(row.program), figureText(row.a), figureText(row.b), changeFigureText(row.change),
                       change_text(row.change)});
        md += table.text();
    }
    return md;
}

// Carries the same content as the Markdown, with numbers unrounded and missing ones as null. For
// each program, "verdict" is the fixed word to test against, while "text" is the sentence for
// reading, with the rounded percentage. Of a side's images only the count is written, not the
// names.
Json comparison_json(const Comparison& comparison) {
    const auto source = [](const ComparedSource& s) {
        return Json{{"path", s.path}, {"made", s.made}, {"cpu", s.cpu}, {"commit", s.commit}};
    };
    const auto side = [](const ComparedSide& s) -> Json {
        if (!s.present) return nullptr;
        return {{"key", s.key},   {"title", s.title},          {"reference", s.reference},
                {"list", s.list}, {"images", s.images.size()}, {"warnings", s.warnings}};
    };
    Json differences = Json::array();
    for (const ContextDifference& d : comparison.differences)
        differences.push_back({{"what", d.what}, {"a", d.a}, {"b", d.b}});
    Json sets = Json::array();
    for (const ComparedSet& set : comparison.sets) {
        Json rows = Json::array();
        for (const ComparedRow& row : set.rows)
            rows.push_back({{"program", row.program},
                            {"a", figureJson(row.a)},
                            {"b", figureJson(row.b)},
                            {"change",
                             {{"ratio", number(row.change.ratio)},
                              {"low", number(row.change.low)},
                              {"high", number(row.change.high)}}},
                            {"verdict", change_word(row.change.change)},
                            {"text", change_text(row.change)}});
        sets.push_back({{"title", set.title},
                        {"paired", set.paired},
                        {"other_images", set.otherImages},
                        {"a", side(set.a)},
                        {"b", side(set.b)},
                        {"programs", std::move(rows)}});
    }
    return {{"a", source(comparison.a)},
            {"b", source(comparison.b)},
            {"differences", std::move(differences)},
            {"sets", std::move(sets)}};
}
