/*
 * Matches two parsed reports by set key and program name, decides for each pair whether the change
 * exceeds the noise, and renders the result as Markdown or JSON. compare_reports runs checkReport
 * on both inputs first, because the helpers after it index "sets" and "programs" without testing
 * for them. It then takes the union of keys and programs, lets figureOf pull a figure from each
 * side, and has change_between classify the pair. NaN marks a missing number from extraction
 * through to output, where it becomes a dash or null. The two renderers read just the filled
 * Comparison, so they need a successful compare_reports call first.
 */
#include "tools/report/compare.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "tools/report/report.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Gives NaN for a non-object, a missing member or a member of another type, so callers can chain
// lookups on optional parts of a report and test once with isnan.
double numberOf(const Json& object, const char* name) {
    if (!object.is_object()) return kNaN;
    const auto found = object.find(name);
    return found != object.end() && found->is_number() ? found->get<double>() : kNaN;
}

// A missing member and an empty string both come back as "". Callers rely on this to treat them
// alike, as checkReport does for "key".
std::string textOf(const Json& object, const char* name) {
    if (!object.is_object()) return "";
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

// The figure of `program` in one set: the verdict's figure from the per-image
// minima, whose interval is drawn to hold a rerun's figure; failing that, the
// summary's ratio and interval.
ComparedFigure figureOf(const Json& set, const std::string& program) {
    ComparedFigure figure;
    // Indexing without a test relies on checkReport having found this array in each set.
    const Json& programs = set["programs"];
    for (const Json& name : programs)
        if (name.is_string() && name.get<std::string>() == program) figure.present = true;
    // A program that the set doesn't list stays absent, even if the verdicts or the summary
    // mention it.
    if (!figure.present) return figure;
    figure.reference = textOf(set, "reference") == program;
    if (const auto verdicts = set.find("verdicts"); verdicts != set.end() && verdicts->is_object())
        if (const auto list = verdicts->find("programs"); list != verdicts->end() && list->is_array())
            for (const Json& entry : *list)
                if (textOf(entry, "program") == program && entry.contains("by_minima")) {
                    const Json& estimate = entry["by_minima"];
                    // Returns at the first match, so ratio and interval come from one estimate. A
                    // number missing here stays NaN and isn't filled in from the summary, which
                    // uses a different method.
                    figure.ratio = numberOf(estimate, "ratio");
                    figure.low = numberOf(estimate, "low");
                    figure.high = numberOf(estimate, "high");
                    return figure;
                }
    if (const auto summary = set.find("summary"); summary != set.end() && summary->is_array())
        for (const Json& entry : *summary)
            if (textOf(entry, "program") == program) {
                // The loop runs on after a match, so with several summary entries for one program
                // the last one stands.
                figure.ratio = numberOf(entry, "ratio");
                figure.low = numberOf(entry, "ratio_low");
                figure.high = numberOf(entry, "ratio_high");
            }
    return figure;
}

// The order of the tests matters: is_object guards contains, which guards the indexing. An empty
// "sets" array passes and leads to a comparison without sets.
bool checkReport(const Json& report, const char* which, std::string& error) {
    if (!report.is_object() || !report.contains("sets") || !report["sets"].is_array()) {
        error = std::string(which) + ": not a report: no \"sets\" array";
        return false;
    }
    for (const Json& set : report["sets"])
        if (!set.is_object() || textOf(set, "key").empty() || !set.contains("programs") || !set["programs"].is_array()) {
            error = std::string(which) + ": not a report: a set without \"key\" or \"programs\"";
            return false;
        }
    return true;
}

// The pointer refers into `report`, so it is valid just as long as the report lives unchanged.
// With a repeated key the first set is found.
const Json* setOf(const Json& report, const std::string& key) {
    for (const Json& set : report["sets"])
        if (textOf(set, "key") == key) return &set;
    return nullptr;
}

// Leaves path empty, since the report doesn't carry it; compare_reports puts the caller's path
// back.
ComparedSource sourceOf(const Json& report) {
    ComparedSource source;
    source.made = textOf(report, "made");
    if (report.contains("machine")) source.cpu = textOf(report["machine"], "cpu");
    if (report.contains("build")) source.commit = textOf(report["build"], "commit");
    return source;
}

// Appends names not yet in the list and keeps the order of first appearance: x, y from A and then
// y, z from B give x, y, z. A null set, meaning the report lacks it, adds nothing.
void addPrograms(const Json* set, std::vector<std::string>& names) {
    if (!set) return;
    for (const Json& name : (*set)["programs"]) {
        if (!name.is_string()) continue;
        const std::string text = name.get<std::string>();
        bool seen = false;
        for (const std::string& known : names) seen = seen || known == text;
        if (!seen) names.push_back(text);
    }
}

std::string figureText(const ComparedFigure& figure) {
    if (!figure.present) return "–";
    // Tested before the ratio, so a reference without a stored ratio still shows 1× and not a
    // dash.
    if (figure.reference) return "1× (reference)";
    if (std::isnan(figure.ratio)) return "–";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f×", figure.ratio);
    return text;
}

// A reference gets a dash even if the report holds bounds for it, because its ratio is fixed by
// definition. One missing bound is enough to drop the interval.
std::string intervalText(const ComparedFigure& figure) {
    if (!figure.present || figure.reference || std::isnan(figure.low) || std::isnan(figure.high)) return "–";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f–%.2f", figure.low, figure.high);
    return text;
}

// JSON has no NaN, so a missing number is written as null.
Json number(double value) { return std::isnan(value) ? Json(nullptr) : Json(value); }

// Two levels of null: the whole figure is null when the program isn't in the set, while a listed
// program without numbers gives an object with null members.
Json figureJson(const ComparedFigure& figure) {
    if (!figure.present) return nullptr;
    return {{"ratio", number(figure.ratio)}, {"low", number(figure.low)}, {"high", number(figure.high)},
            {"reference", figure.reference}};
}

// Builds the bracketed part separately so that it vanishes when nothing is known. With all three
// details the line reads "- A: path (made M, CPU, commit C)".
std::string sourceLine(const char* which, const ComparedSource& source) {
    std::string line = "- " + std::string(which) + ": " + markdown_cell(source.path);
    std::string about;
    if (!source.made.empty()) about += "made " + markdown_cell(source.made);
    if (!source.cpu.empty()) about += (about.empty() ? "" : ", ") + markdown_cell(source.cpu);
    if (!source.commit.empty()) about += (about.empty() ? "" : ", commit ") + markdown_cell(source.commit);
    return line + (about.empty() ? "" : " (" + about + ")") + "\n";
}

}  // namespace

// Starts the numbers as NaN, so a figure that figureOf leaves unfilled reads as missing and not as
// a ratio of 0.
ComparedFigure::ComparedFigure() : ratio(kNaN), low(kNaN), high(kNaN) {}

Change change_between(const ComparedFigure& a, const ComparedFigure& b) {
    if (!a.present || !b.present) return Change::OneSideOnly;
    // Must come before the NaN test: a reference may have no stored interval and would otherwise
    // be reported as NoFigure.
    if (a.reference && b.reference) return Change::Reference;
    // Comparisons with NaN are false, so without this test a missing number would slip through
    // below and be called WithinNoise.
    for (double value : {a.ratio, a.low, a.high, b.ratio, b.low, b.high})
        if (std::isnan(value)) return Change::NoFigure;
    // Both figures must clear the other's interval. A at 1.20 (1.15–1.25) and B at 1.40
    // (1.30–1.50) give Faster, as 1.40 > 1.25 and 1.20 < 1.30. If B's low were 1.18, 1.20 would
    // not lie below it and the result would be WithinNoise. The comparisons are strict, so a
    // figure exactly on a bound counts as noise.
    const bool bAboveA = b.ratio > a.high, aBelowB = a.ratio < b.low;
    const bool bBelowA = b.ratio < a.low, aAboveB = a.ratio > b.high;
    if (bAboveA && aBelowB) return Change::Faster;
    if (bBelowA && aAboveB) return Change::Slower;
    return Change::WithinNoise;
}

// Both the Markdown table and the JSON "change" member use these words, so rewording one changes
// both outputs. The switch has no default, which lets a compiler warn when a new enumerator lacks
// a case.
const char* change_word(Change change) {
    switch (change) {
    case Change::Faster: return "faster in B";
    case Change::Slower: return "slower in B";
    case Change::WithinNoise: return "within the noise";
    case Change::NoFigure: return "no interval";
    case Change::OneSideOnly: return "in one report only";
    case Change::Reference: return "reference";
    case Change::OtherReference: return "other reference";
    }
    return "";
}

bool compare_reports(const Json& a, const Json& b, Comparison& out, std::string& error) {
    if (!checkReport(a, "A", error) || !checkReport(b, "B", error)) return false;
    // The caller sets the paths in `out` beforehand. They are saved here because assigning the
    // result of sourceOf would wipe them.
    const std::string pathA = out.a.path, pathB = out.b.path;
    out.a = sourceOf(a);
    out.b = sourceOf(b);
    out.a.path = pathA;
    out.b.path = pathB;
    // Drops results of an earlier call when `out` is reused. A failed check returns before this
    // point and leaves `out` as it was.
    out.sets.clear();

    // Keys keep A's order, followed by those found in B alone, which fixes the order of sections
    // in both outputs.
    std::vector<std::string> keys;
    for (const Json* report : {&a, &b})
        for (const Json& set : (*report)["sets"]) {
            const std::string key = textOf(set, "key");
            bool seen = false;
            for (const std::string& known : keys) seen = seen || known == key;
            if (!seen) keys.push_back(key);
        }
    for (const std::string& key : keys) {
        const Json* setA = setOf(a, key);
        const Json* setB = setOf(b, key);
        // A set the batch never ran ("present": false) is no figure either.
        if (setA && setA->contains("present") && (*setA)["present"] == false) setA = nullptr;
        if (setB && setB->contains("present") && (*setB)["present"] == false) setB = nullptr;
        // The key is known, but neither report ran the set, so it gets no section.
        if (!setA && !setB) continue;
        ComparedSet compared;
        compared.key = key;
        compared.title = textOf(setA ? *setA : *setB, "title");
        if (compared.title.empty()) compared.title = key;
        compared.inA = setA != nullptr;
        compared.inB = setB != nullptr;
        if (setA) compared.referenceA = textOf(*setA, "reference");
        if (setB) compared.referenceB = textOf(*setB, "reference");
        // Two sets that both name no reference count as having the same one.
        const bool sameReference = compared.referenceA == compared.referenceB;
        std::vector<std::string> programs;
        addPrograms(setA, programs);
        addPrograms(setB, programs);
        for (const std::string& program : programs) {
            ComparedRow row;
            row.program = program;
            if (setA) row.a = figureOf(*setA, program);
            if (setB) row.b = figureOf(*setB, program);
            row.change = change_between(row.a, row.b);
            // Overrides whatever change_between found, since ratios against different references
            // can't be compared. It needs the program on both sides; otherwise OneSideOnly stays,
            // also when one set is missing and its reference is therefore empty.
            if (!sameReference && row.a.present && row.b.present) row.change = Change::OtherReference;
            compared.rows.push_back(row);
        }
        out.sets.push_back(std::move(compared));
    }
    return true;
}

// Tables are written even for sets whose references differ; the sentence above the table and the
// last column then carry the warning.
std::string comparison_markdown(const Comparison& comparison) {
    std::string md = "# Two reports compared\n\n";
    md += sourceLine("A", comparison.a);
    md += sourceLine("B", comparison.b);
    md += "\nEach program's speed against its set's reference, on the same images, in A and in B, with the "
          "intervals each report draws to hold a rerun's figure. A change is shown only when each figure lies "
          "beyond the other's interval; \"within the noise\" means one of them lies inside the other's.\n";
    for (const ComparedSet& set : comparison.sets) {
        md += "\n## " + markdown_cell(set.title) + "\n\n";
        if (!set.inA || !set.inB) {
            md += std::string("In ") + (set.inA ? "A" : "B") + " only.\n\n";
        } else if (set.referenceA != set.referenceB) {
            md += "The reference differs: " + markdown_cell(set.referenceA) + " in A, " +
                  markdown_cell(set.referenceB) + " in B; the ratios are not comparable.\n\n";
        } else if (!set.referenceA.empty()) {
            md += "Against " + markdown_cell(set.referenceA) + ".\n\n";
        }
        // Needs the blank line before it to be read as a table, so each sentence above ends in two
        // newlines. The six columns must match the cells of the rows below.
        md += "| Program | A | A's interval | B | B's interval | Change |\n|---|---|---|---|---|---|\n";
        for (const ComparedRow& row : set.rows)
            md += "| " + markdown_cell(row.program) + " | " + figureText(row.a) + " | " + intervalText(row.a) + " | " +
                  figureText(row.b) + " | " + intervalText(row.b) + " | " + change_word(row.change) + " |\n";
    }
    return md;
}

// Unlike the Markdown, this passes text on without markdown_cell and numbers without rounding to
// two decimals.
Json comparison_json(const Comparison& comparison) {
    const auto source = [](const ComparedSource& s) {
        return Json{{"path", s.path}, {"made", s.made}, {"cpu", s.cpu}, {"commit", s.commit}};
    };
    Json sets = Json::array();
    for (const ComparedSet& set : comparison.sets) {
        Json rows = Json::array();
        for (const ComparedRow& row : set.rows)
            rows.push_back({{"program", row.program},
                            {"a", figureJson(row.a)},
                            {"b", figureJson(row.b)},
                            {"change", change_word(row.change)}});
        sets.push_back({{"key", set.key},
                        {"title", set.title},
                        {"in_a", set.inA},
                        {"in_b", set.inB},
                        {"reference_a", set.referenceA},
                        {"reference_b", set.referenceB},
                        {"programs", std::move(rows)}});
    }
    return {{"a", source(comparison.a)}, {"b", source(comparison.b)}, {"sets", std::move(sets)}};
}
