#pragma once

// Two reports side by side (`report --compare A.json B.json`): two builds,
// or two machines, told apart from the noise of each. Data sets are paired
// by the images they timed (their list's checksum and the images' names),
// whatever their titles; per program it gives its speed against the
// reference in A and in B, the change B/A with its interval, and whether a
// change is shown. Each side's warnings are repeated, and what differs
// between the two batches' contexts comes first.

#include <string>
#include <vector>

#include "tools/report/json.h"

// One program's figure in one set of one report.
struct ComparedFigure {
    bool present = false;     // the program is in the set
    bool reference = false;   // it is the set's reference (its ratio is 1 by definition)
    double ratio, low, high;  // NaN when the report has none
    ComparedFigure();
};

enum class Change {
    Faster,          // the interval of B/A lies above 1
    Slower,          // below 1
    NoChangeShown,   // it holds 1
    NoFigure,        // a ratio or an interval is missing
    OneSideOnly,     // the program is in one report alone
    Reference,       // the reference itself
    OtherReference,  // the two sets have different references: not comparable
};

// The change B/A of a program's ratio. Each report's interval is drawn to
// hold a rerun's figure, so it already spans how far a second batch may lie
// from the first; the change between A and B is one such difference, and
// its interval takes, on a log scale, the root mean square of the two
// reports' distances on the sides that meet (B's below with A's above for
// the lower bound, B's above with A's below for the upper one).
struct ComparedChange {
    double ratio, low, high;  // NaN when there is no figure
    Change change = Change::NoFigure;
    ComparedChange();
};
ComparedChange change_between(const ComparedFigure& a, const ComparedFigure& b);

struct ComparedRow {
    std::string program;
    ComparedFigure a, b;
    ComparedChange change;
};

// A set as one report holds it: what pairing and the warnings need.
struct ComparedSide {
    bool present = false;
    std::string key, title, reference, list;
    bool cksumKnown = false;
    uint64_t crc = 0, bytes = 0;
    std::vector<std::string> images;  // names, in position order
    std::vector<std::string> warnings;
    std::vector<std::pair<std::string, std::string>> batch;  // its record, as text
};

struct ComparedSet {
    std::string title;  // A's, or B's when A has none
    ComparedSide a, b;
    bool paired = false;       // the same images in both
    bool otherImages = false;  // one title (or key) in both, over other images
    std::vector<ComparedRow> rows;
};

// One difference between the two contexts: "CPU: X in A, Y in B".
struct ContextDifference {
    std::string what, a, b;
};

// What tells a report apart: where it was read, when it was made, the
// machine's processor and the build's commit.
struct ComparedSource {
    std::string path, made, cpu, commit;
};

struct Comparison {
    ComparedSource a, b;
    std::vector<ContextDifference> differences;
    std::vector<ComparedSet> sets;
};

// Reads two parsed report.json objects; false with `error` when one is not
// a report (no "sets" array, or a set without "key" or "programs"), the
// error then starting with "A: " or "B: ".
bool compare_reports(const Json& a, const Json& b, Comparison& out, std::string& error);

// compare.md and compare.json.
std::string comparison_markdown(const Comparison& comparison);
Json comparison_json(const Comparison& comparison);

// "slower in B by 10%", "faster in B by 4.2%", "no change shown", ...
std::string change_text(const ComparedChange& change);
const char* change_word(Change change);
