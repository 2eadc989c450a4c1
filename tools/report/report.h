#pragma once

// The Markdown tables of the report and the formatting of its numbers.

#include <string>
#include <vector>

#include "tools/report/analysis.h"
#include "tools/report/results.h"

// One row per program, fastest mean first (programs with no time last), then
// the memory-copy floor when `withFloor`: mean and median of the per-image
// minima, speed relative to the reference with its interval, the median
// spread over the passes, failed runs, images timed.
std::string summary_table(const SubsetFigures& figures, const std::vector<std::string>& programs, int reference,
                          bool withFloor);

// The ratios in words: which programs are faster than the reference, within
// noise of it, slower, and which have no interval. Empty when there is no
// reference.
std::string ratio_sentence(const SubsetFigures& figures, const std::vector<std::string>& programs, int reference);

// Mean of the per-image minima by image size, one column per program and
// one for the floor.
std::string size_table(const std::vector<SizeFigures>& sizes, const std::vector<std::string>& programs, bool withFloor);

// A Markdown table: its headings, one alignment per column ('l' or 'r'),
// and its rows. Cells are Markdown already: a caller escapes the outside
// strings it puts in them (markdown_cell).
struct MarkdownTable {
    std::vector<std::string> headings;
    std::string align;
    std::vector<std::vector<std::string>> rows;
    void add(std::vector<std::string> cells) { rows.push_back(std::move(cells)); }
    std::string text() const;
};

// "12.345" (three significant digits below 0.1: "0.0369"), "1.000e+09" and
// up in exponent form, "–" for NaN.
std::string format_ms(double value);
// "1.02× (0.99–1.05)", and " within noise" when the interval holds 1; "–"
// for no ratio.
std::string format_ratio(const Estimate& ratio);
// "4.1%", "–" for NaN.
std::string format_percent(double fraction);
// A number for the data files: six significant digits, "NaN" for NaN.
std::string format_number(double value);
// Text for one Markdown table cell or heading: '|' and line breaks become blanks.
std::string markdown_cell(std::string text);
