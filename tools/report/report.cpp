/*
 * Turns computed figures into the report's Markdown: tables by program and by image size, and a
 * sentence that groups the programs by verdict. The table functions fill a MarkdownTable with
 * finished cells and return its text. A missing figure is held as NaN and shows as a dash in the
 * tables. Programs are known by index: the same index picks the name, the figures and the
 * reference, so these must come in the same order.
 */
#include "tools/report/report.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string_view>

#include "common/parse.h"
#include "common/text.h"
#include "programs/programs.h"
#include "tools/report/verdict.h"

std::string format_ms(double value) {
    if (std::isnan(value)) return "–";
    if (std::fabs(value) >= kMaxPlausibleMs) return exponent_text(value, 3);
    if (value == 0 || std::fabs(value) >= 0.1) return fixed_text(value, 3);
    // Three significant digits: the decimals follow the exponent after
    // rounding, so 0.09996 gives 0.100 and not 0.1000.
    const std::string rounded = exponent_text(value, 2);
    // For 0.0369 the rounded text is "3.69e-02", so the exponent is -2 and 2 + 2 = 4 decimals are
    // shown.
    int exponent = 0;
    parse_signed_number(std::string_view(rounded).substr(rounded.find('e') + 1), exponent);
    return fixed_text(value, std::max(3, 2 - exponent));
}

std::string format_ratio(const Estimate& ratio) {
    if (std::isnan(ratio.value)) return "–";
    return ratio_with_interval(ratio.value, ratio.low, ratio.high) +
           (verdict_of(ratio) == Verdict::NoDifference ? " within noise" : "");
}

std::string format_percent(double fraction) { return std::isnan(fraction) ? "–" : percent_text(fraction); }

std::string format_number(double value) { return std::isnan(value) ? "NaN" : significant_text(value, 6); }

std::string markdown_cell(std::string text) {
    // A '|' would end the cell and a line break would end the row, shifting or cutting the table.
    for (char& c : text)
        if (c == '|' || c == '\n' || c == '\r') c = ' ';
    return markdown_text(text);
}

namespace {

// The reference against itself is 1 by definition, so its row shows that without an interval. A
// negative reference matches no row, and every program then goes through format_ratio.
std::string ratioCell(const Estimate& ratio, size_t program, int reference) {
    if (int(program) == reference) return std::isnan(ratio.value) ? "–" : "1.00× (reference)";
    return format_ratio(ratio);
}

// Leaves out the "within noise" that format_ratio adds, since ratio_sentence groups by verdict
// already. The name goes in as it is, so the caller escapes it.
std::string plainRatio(const std::string& name, const Estimate& ratio) {
    return name + " " + ratio_with_interval(ratio.value, ratio.low, ratio.high);
}

}  // namespace

// Rows are neither padded nor cut here: a row needs as many cells as there are headings.
std::string MarkdownTable::text() const {
    const auto line = [](const std::vector<std::string>& cells) {
        std::string text = "|";
        for (const std::string& cell : cells) text += " " + cell + " |";
        return text + "\n";
    };
    std::string rule = "|";
    // A column beyond the end of align is set left: three headings with align "lr" give
    // "|---|---:|---|".
    for (size_t k = 0; k < headings.size(); ++k) rule += k < align.size() && align[k] == 'r' ? "---:|" : "---|";
    std::string text = line(headings) + rule + "\n";
    for (const std::vector<std::string>& row : rows) text += line(row);
    return text;
}

std::string summary_table(const SubsetFigures& figures, const std::vector<std::string>& programs, int reference,
                          bool withFloor) {
    const size_t count = programs.size();
    // Indices are sorted, not the figures, so that k still finds the name, the column and the
    // reference after sorting.
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const double ma = figures.columns[a].summary.mean, mb = figures.columns[b].summary.mean;
        // A plain < with NaN is no valid ordering for a sort. Here a number comes before NaN and
        // two NaN count as equal, so programs without a time go last, in their given order.
        if (std::isnan(ma) || std::isnan(mb)) return !std::isnan(ma) && std::isnan(mb);
        return ma < mb;
    });
    MarkdownTable table{
        {"Program", "Mean (ms)", "Median (ms)", "Speed vs " + std::string(kReferenceProgram) + " (interval)", "Spread",
         "Failed runs", "Images timed"},
        "lrrrrrr",
        {}};
    // The column of images left out is there only when some program was.
    const bool anyLeftOut = std::any_of(figures.columns.begin(), figures.columns.end(),
                                        [](const ColumnFigures& c) { return c.leftOut.images() > 0; });
    // Heading and alignment grow together. From here on each row needs one more cell, the floor's
    // row included.
    if (anyLeftOut) {
        table.headings.push_back("Left out (why)");
        table.align += 'l';
    }
    for (const size_t k : order) {
        const ProgramSummary& s = figures.columns[k].summary;
        table.add({markdown_cell(programs[k]), format_ms(s.mean), format_ms(s.median),
                   ratioCell(figures.columns[k].ratio, k, reference), format_percent(s.spread),
                   std::to_string(s.failedRuns) + " of " + std::to_string(s.runs),
                   std::to_string(s.imagesTimed) + " of " + std::to_string(s.images)});
        // A program with nothing left out still gets a dash, which keeps its row as long as the
        // headings.
        if (anyLeftOut) {
            const LeftOut& out = figures.columns[k].leftOut;
            table.rows.back().push_back(out.images() ? std::to_string(out.images()) + " (" + out.why() + ")" : "–");
        }
    }
    if (withFloor) {
        // The floor is added after the sorted rows, so it stands last whatever its mean. Ratio,
        // spread and failed runs are dashes for it.
        const ProgramSummary& s = figures.floor;
        table.add({"*memory copy (floor)*", format_ms(s.mean), format_ms(s.median), "–", "–", "–",
                   std::to_string(s.imagesTimed) + " of " + std::to_string(s.images)});
        if (anyLeftOut) table.rows.back().push_back("–");
    }
    return table.text();
}

// Also empty when no program besides the reference has a ratio, so the caller never gets an
// introduction without a list.
std::string ratio_sentence(const SubsetFigures& figures, const std::vector<std::string>& programs, int reference) {
    if (reference < 0) return "";
    std::vector<size_t> order;
    for (size_t k = 0; k < programs.size(); ++k)
        if (int(k) != reference && !std::isnan(figures.columns[k].ratio.value)) order.push_back(k);
    if (order.empty()) return "";
    // Largest ratio first. NaN ratios were kept out of the order above, so the plain comparison is
    // a valid one.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return figures.columns[a].ratio.value > figures.columns[b].ratio.value;
    });
    std::string faster, noise, slower, unknown;
    for (const size_t k : order) {
        const Estimate& r = figures.columns[k].ratio;
        const Verdict verdict = verdict_of(r);
        // Picks the list this program joins. The loop follows the sorted order, so each list is
        // sorted by ratio too.
        std::string& list = verdict == Verdict::NoData         ? unknown
                            : verdict == Verdict::NoDifference ? noise
                            : verdict == Verdict::Faster       ? faster
                                                               : slower;
        list += (list.empty() ? "" : ", ") + plainRatio(markdown_text(programs[k]), r);
    }
    std::string text = "Against " + markdown_text(programs[size_t(reference)]) +
                       " (intervals from a bootstrap over blocks of passes and images): ";
    std::string parts;
    // The groups come in a fixed order and empty ones are dropped; "; " is put in only when a
    // group came before. As order is not empty, at least one group is there.
    if (!faster.empty()) parts += "faster: " + faster;
    // The inner parentheses matter: they make a std::string first, as two character pointers
    // cannot be added.
    if (!noise.empty()) parts += (parts.empty() ? "" : "; ") + ("within noise, no difference shown: " + noise);
    if (!slower.empty()) parts += (parts.empty() ? "" : "; ") + ("slower: " + slower);
    if (!unknown.empty())
        parts += (parts.empty() ? "" : "; ") + ("no interval (too few passes and images to resample): " + unknown);
    return text + parts + ".\n";
}

// Each entry of sizes needs a mean for every program, in the order of the names; the rows keep the
// order of sizes.
std::string size_table(const std::vector<SizeFigures>& sizes, const std::vector<std::string>& programs,
                       bool withFloor) {
    // Starts with the size column alone; each heading added below brings its own alignment letter.
    MarkdownTable table{{"Size"}, "l", {}};
    for (const std::string& name : programs) {
        table.headings.push_back(markdown_cell(name));
        table.align += 'r';
    }
    if (withFloor) {
        table.headings.push_back("*floor*");
        table.align += 'r';
    }
    for (const SizeFigures& size : sizes) {
        std::vector<std::string> row = {std::to_string(size.width) + " × " + std::to_string(size.height)};
        for (size_t k = 0; k < programs.size(); ++k) row.push_back(format_ms(size.means[k]));
        if (withFloor) row.push_back(format_ms(size.floorMean));
        table.add(std::move(row));
    }
    return table.text();
}
