#pragma once

// Two reports side by side (`report --compare A.json B.json`): for every data
// set and program in either, its speed against the reference in A and in B,
// both intervals, and whether the change lies beyond both: two builds, or
// two machines, told apart from the noise of each.

#include <string>
#include <vector>

#include "tools/report/json.h"

// One program's figure in one set of one report.
struct ComparedFigure {
    bool present = false;    // the program is in the set
    bool reference = false;  // it is the set's reference (its ratio is 1 by definition)
    double ratio, low, high; // NaN when the report has none
    ComparedFigure();
};

enum class Change {
    Faster,       // B's figure lies above A's interval and A's below B's
    Slower,       // the other way round
    WithinNoise,  // one figure lies inside the other's interval
    NoFigure,     // a ratio or an interval is missing
    OneSideOnly,  // the program or the set is in one report alone
    Reference,    // the reference itself
    OtherReference,  // the two sets have different references: not comparable
};

struct ComparedRow {
    std::string program;
    ComparedFigure a, b;
    Change change = Change::NoFigure;
};

struct ComparedSet {
    std::string key, title;
    std::string referenceA, referenceB;
    bool inA = false, inB = false;
    std::vector<ComparedRow> rows;
};

// What tells a report apart: where it was read, when it was made, the
// machine's processor and the build's commit.
struct ComparedSource {
    std::string path, made, cpu, commit;
};

struct Comparison {
    ComparedSource a, b;
    std::vector<ComparedSet> sets;
};

// The change between two figures, from their ratios and intervals.
Change change_between(const ComparedFigure& a, const ComparedFigure& b);

// Reads two parsed report.json objects; false with `error` when one is not
// a report (no "sets" array, or a set without "key" or "programs"), the
// error then starting with "A: " or "B: ".
bool compare_reports(const Json& a, const Json& b, Comparison& out, std::string& error);

// compare.md and compare.json.
std::string comparison_markdown(const Comparison& comparison);
Json comparison_json(const Comparison& comparison);

const char* change_word(Change change);
