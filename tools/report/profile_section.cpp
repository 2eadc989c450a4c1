/*
 * Reads the CSV profile of a labelprofile run and turns it into Markdown text with tables and, if
 * wanted, gnuplot stacked-bar charts. read_profile fills a ProfileData; profile_section then sorts
 * its rows into groups and hands each group to addGroup, which appends the tables, a sentence on
 * the counts and a chart to one ProfileSection. Between these steps rows travel as pointers into
 * ProfileData::rows, so that object has to outlive the groups and must not gain or lose rows
 * meanwhile. Sums and means are worked out afresh by totalsOf for each table or chart, from rows
 * marked ok. add_profile_sections runs all this for the sets present in a report, adds the charts
 * to the report and returns the text by set key.
 */
#include "tools/report/profile_section.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "common/csv.h"
#include "common/parse.h"
#include "common/text.h"
#include "tools/report/report.h"
#include "tools/report/results.h"

namespace {

// A figure of labelprofile's: "nan" where it has none.
bool parseNumber(const std::string& text, double& value) { return parse_decimal(text, value, NonFinite::accepted); }

// readRow asks for a number in each of these columns, so a profile without one of them is refused
// at its first row. The names are also the keys of ProfileRow::counts, which countsTable and
// testsPerBlock look up as literals: a renamed column has to change there too.
const char* const kCountColumns[] = {"pixel_reads", "label_reads", "label_writes", "new_labels", "joins",
                                     "same_class",  "provisional", "components",   "blocks",     "pixel_tests"};

}  // namespace

namespace {

// A '#' line: kept as a fact, and the uniform figure of a tree read from it.
void readFact(const std::string& line, ProfileData& data) {
    // Takes off "# " or a bare "#", so "# a" and "#a" both give "a".
    const std::string fact = line.substr(line.rfind("# ", 0) == 0 ? 2 : 1);
    data.facts.push_back(fact);
    const std::string uniform = "uniform tests per block: ";
    // rfind with position 0 can match only at the start, which makes it a starts-with test.
    if (fact.rfind(uniform, 0) == 0) {
        const std::string rest = fact.substr(uniform.size());
        // The last space divides name from figure, so a program's name may hold spaces: "my tree
        // 5.25" stores 5.25 under "my tree". Without a space or a readable number the map is left
        // alone, but the line stays among the facts.
        const size_t space = rest.rfind(' ');
        double value = 0;
        if (space != std::string::npos && parseNumber(rest.substr(space + 1), value))
            data.uniformTestsPerBlock[rest.substr(0, space)] = value;
    }
}

// The header line; the hardware counters' columns are those between the
// last count and the image. False when it is no labelprofile header.
bool readHeader(const std::vector<std::string>& fields, std::vector<std::string>& header, ProfileData& data) {
    // Set before the checks: once the header is no longer empty, read_profile takes the records
    // that follow for rows.
    header = fields;
    // readRow takes the image from the last field, so that column's place is fixed here.
    if (header.size() < 2 || header.front() != "position" || header.back() != "image") return false;
    // With "pixel_tests,cycles,misses,image" the loop keeps cycles and misses: column + 1 < end()
    // stops it before the image. With nothing between the two, the list stays empty.
    const auto last = std::find(header.begin(), header.end(), "pixel_tests");
    if (last != header.end())
        for (auto column = last + 1; column + 1 < header.end(); ++column) data.hardwareColumns.push_back(*column);
    return true;
}

// A row of `header.size()` fields; false when a field is not what its
// column holds.
bool readRow(const std::vector<std::string>& fields, const std::vector<std::string>& header,
             const std::vector<std::string>& hardwareColumns, ProfileRow& row) {
    // Cells are found by column name, so the columns between the first and the last may come in
    // another order. The caller has checked that there are at least as many fields as headings,
    // which the indexing here relies on.
    std::map<std::string, std::string> cell;
    for (size_t k = 0; k + 1 < header.size(); ++k) cell[header[k]] = fields[k];
    row.image = fields[header.size() - 1];
    double value = 0;
    bool good = true;
    // A missing column or unreadable text clears `good` and reading goes on; the verdict falls
    // once, in the return statement. The count() test comes first because cell[column] would
    // insert an absent column.
    auto number = [&](const std::string& column) {
        double v = 0;
        if (!cell.count(column) || !parseNumber(cell[column], v)) good = false;
        return v;
    };
    row.position = int(number("position"));
    row.program = cell["program"];
    row.width = int32_t(number("width"));
    row.height = int32_t(number("height"));
    row.ok = number("ok") == 1;
    row.timeMs = number("time_ms");
    row.probedMs = number("probed_ms");
    // Runs over stage1, stage2 and so on until a number has no column. An empty name means the row
    // has no stage there, and it is skipped, so row.stages holds no gaps: names in stage1 and
    // stage3 alone end up at positions 0 and 1.
    for (int k = 1; cell.count("stage" + std::to_string(k)); ++k) {
        const std::string name = cell["stage" + std::to_string(k)];
        if (name.empty()) continue;
        if (!parseNumber(cell["stage" + std::to_string(k) + "_ms"], value)) good = false;
        row.stages.push_back({name, value});
    }
    for (const char* column : kCountColumns) row.counts[column] = number(column);
    for (const std::string& column : hardwareColumns) row.counts[column] = number(column);
    // Positive sizes give every accepted row a pixel count above zero, which the per-pixel figures
    // divide by.
    return good && !row.program.empty() && row.width > 0 && row.height > 0;
}

}  // namespace

// On failure `error` says why. If the file does not open, `data` keeps its old contents; after a
// later failure it holds what was read before the bad record, so callers should use it only on
// true. A header without rows is a success.
bool read_profile(const std::string& path, ProfileData& data, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    data = ProfileData{};
    std::vector<std::string> header;
    // A record can span lines, where a quoted image name holds a line
    // break; a message names the line that the record starts on.
    int nextLine = 1;
    for (std::string line; read_csv_record(in, line);) {
        const int lineNumber = nextLine;
        nextLine += 1 + static_cast<int>(std::count(line.begin(), line.end(), '\n'));
        if (line.empty()) continue;
        // Facts may stand before or after the header, and they are taken out before any splitting,
        // so quotes and commas in them do not matter.
        if (line[0] == '#') {
            readFact(line, data);
            continue;
        }
        // The image name comes last: quoted, or as older versions wrote it,
        // unquoted with any commas it holds.
        std::vector<std::string> fields;
        // Until the header is read there is no image column to allow for, hence false and 0. After
        // that, header.size() - 1 is the index of the image column.
        const bool split = csv_split(line, fields, !header.empty(), header.empty() ? 0 : header.size() - 1);
        if (!split) {
            error = "line " + std::to_string(lineNumber) + ": a quoted field is not closed where it should be";
            return false;
        }
        if (header.empty()) {
            if (!readHeader(fields, header, data)) {
                error = "line " + std::to_string(lineNumber) + ": not a labelprofile header";
                return false;
            }
            continue;
        }
        // readRow indexes the fields by the header's positions, so a short record has to be
        // stopped here.
        if (fields.size() < header.size()) {
            error = "line " + std::to_string(lineNumber) + ": " + std::to_string(fields.size()) + " fields, " +
                    std::to_string(header.size()) + " expected";
            return false;
        }
        ProfileRow row;
        if (!readRow(fields, header, data.hardwareColumns, row)) {
            error = "line " + std::to_string(lineNumber) + ": a field is not what its column holds";
            return false;
        }
        data.rows.push_back(row);
    }
    // Reached when the file is empty or holds only facts and blank lines.
    if (header.empty()) {
        error = "no header line";
        return false;
    }
    return true;
}

namespace {

// Text for a reader: a dash for NaN or infinity, and a plain 0. From 100 up there are no decimals
// but all whole digits, since three significant digits would turn 1234 into 1230; below that,
// three significant digits keep small ratios such as 0.0123 readable.
std::string figure(double value) {
    if (!std::isfinite(value)) return "–";
    if (value == 0) return "0";
    return std::fabs(value) >= 100 ? fixed_text(value, 0) : significant_text(value, 3);
}

// Programs in the order they first appear (the table's order).
std::vector<std::string> programsOf(const std::vector<const ProfileRow*>& rows) {
    std::vector<std::string> programs;
    for (const ProfileRow* row : rows)
        if (std::find(programs.begin(), programs.end(), row->program) == programs.end())
            programs.push_back(row->program);
    return programs;
}

// The sums and means of one program over its good rows. pixels and counts stay sums, while the
// stage and time members are means once totalsOf returns. With images == 0 there is nothing to
// show, so the tables and the chart test that first.
struct ProgramTotals {
    int images = 0;
    double pixels = 0;
    std::map<std::string, double> counts;  // sums over the images
    // Names by position, taken from the first good row that has stages; it can be shorter than
    // stageMeans when a later row has more.
    std::vector<std::string> stageNames;
    std::vector<double> stageMeans;  // mean over the images of each stage's minimum
    double timeMean = 0, probedMean = 0;
};

// Adds up the good rows, then divides the times. Counts are left as sums so that a per-pixel
// figure weighs images by size: 200 reads on 10 x 10 and 900 on 30 x 30 give 1100 / 1000 = 1.1,
// not the 1.5 that averaging the two ratios would give.
ProgramTotals totalsOf(const std::vector<const ProfileRow*>& rows, const std::string& program) {
    ProgramTotals t;
    for (const ProfileRow* row : rows) {
        if (row->program != program || !row->ok) continue;
        ++t.images;
        // Converted before multiplying, as the product can exceed 32 bits: 50000 x 50000 is 2.5
        // billion.
        t.pixels += double(row->width) * double(row->height);
        for (const auto& [column, value] : row->counts) t.counts[column] += value;
        if (t.stageNames.empty())
            for (const auto& stage : row->stages) t.stageNames.push_back(stage.first);
        // Only ever grows, with zeros for new positions. A row with fewer stages adds nothing to
        // the later ones but still counts in the divisor: 6 ms on one of two images gives a mean
        // of 3 ms.
        t.stageMeans.resize(std::max(t.stageMeans.size(), row->stages.size()), 0.0);
        for (size_t k = 0; k < row->stages.size(); ++k) t.stageMeans[k] += row->stages[k].second;
        t.timeMean += row->timeMs;
        t.probedMean += row->probedMs;
    }
    if (t.images) {
        for (double& mean : t.stageMeans) mean /= t.images;
        t.timeMean /= t.images;
        t.probedMean /= t.images;
    }
    return t;
}

// A program without a good row gets no line. The sum of the stage means stands beside the mean
// probed time, so a reader can see how far the stages account for it.
std::string stageTable(const std::vector<const ProfileRow*>& rows, const std::vector<std::string>& programs,
                       double floorMean) {
    MarkdownTable table{{"Program", "Stages, mean of the per-image minima (ms)", "Sum (ms)", "Probed build (ms)",
                         "Program's build (ms)"},
                        "llrrr",
                        {}};
    for (const std::string& program : programs) {
        const ProgramTotals t = totalsOf(rows, program);
        if (!t.images) continue;
        std::string stages;
        double sum = 0;
        for (size_t k = 0; k < t.stageMeans.size(); ++k) {
            // Positions beyond the known names are printed as "?" rather than dropped, so the
            // listed stages still add up to the sum.
            stages += (k ? " · " : "") + (k < t.stageNames.size() ? t.stageNames[k] : "?") + " " +
                      format_ms(t.stageMeans[k]);
            sum += t.stageMeans[k];
        }
        table.add({markdown_cell(program), markdown_cell(stages), format_ms(sum), format_ms(t.probedMean),
                   format_ms(t.timeMean)});
    }
    // floorMeanOf gives 0 when there is no floor for the whole group; then the line is left out.
    if (floorMean > 0) table.add({"*memory copy (floor)*", "–", format_ms(floorMean), "–", "–"});
    return table.text();
}

std::string countsTable(const std::vector<const ProfileRow*>& rows, const std::vector<std::string>& programs,
                        const std::vector<std::string>& hardware) {
    MarkdownTable table{{"Program", "Pixels read", "Label reads", "Label writes", "New labels", "Joins",
                         "One-class merges", "Provisional labels", "Components", "Tests per block"},
                        "lrrrrrrrrr",
                        {}};
    // Each hardware column adds a heading and an alignment letter together, and the cells are
    // appended below in the same order. The three have to stay in step, or figures land under the
    // wrong heading.
    for (const std::string& column : hardware) {
        std::string title = column;
        std::replace(title.begin(), title.end(), '_', ' ');
        table.headings.push_back(markdown_cell(title));
        table.align += 'r';
    }
    for (const std::string& program : programs) {
        // Not const, because operator[] on counts inserts a 0 for a column that is absent.
        ProgramTotals t = totalsOf(rows, program);
        if (!t.images || t.pixels <= 0) continue;
        auto perPixel = [&](const char* column) { return figure(t.counts[column] / t.pixels); };
        // Not each program need count blocks; at 0 the last cell is a dash instead of a division
        // by zero.
        const double blocks = t.counts["blocks"];
        std::vector<std::string> cells = {program,
                                          perPixel("pixel_reads"),
                                          perPixel("label_reads"),
                                          perPixel("label_writes"),
                                          perPixel("new_labels"),
                                          perPixel("joins"),
                                          perPixel("same_class"),
                                          figure(t.counts["provisional"] / t.images),
                                          figure(t.counts["components"] / t.images),
                                          blocks > 0 ? figure(t.counts["pixel_tests"] / blocks) : std::string("–")};
        for (const std::string& column : hardware) cells.push_back(perPixel(column.c_str()));
        // The whole row is escaped here, program name included, so the cells above are put in raw;
        // escaping them there as well would do it twice.
        for (std::string& cell : cells) cell = markdown_cell(cell);
        table.add(std::move(cells));
    }
    return table.text();
}

// Pixel tests per block of `program` over `rows`; NaN without blocks.
double testsPerBlock(const std::vector<const ProfileRow*>& rows, const std::string& program) {
    ProgramTotals t = totalsOf(rows, program);
    // A ratio of sums, so images with more blocks weigh more: 300 tests in 100 blocks and 1800 in
    // 900 give 2100 / 1000 = 2.1.
    return t.counts["blocks"] > 0 ? t.counts["pixel_tests"] / t.counts["blocks"] : NAN;
}

// What the counts say in one line: the pixel tests per block of each tree,
// against the document pages' figures when `documents` holds them, and
// against the figure for uniformly random blocks.
std::string countsReading(const std::vector<const ProfileRow*>& rows, const std::vector<std::string>& programs,
                          const ProfileData& data, const std::string& what,
                          const std::vector<const ProfileRow*>& documents) {
    // The three lists grow together with the same joint, so the n-th figure in each belongs to the
    // n-th tree named.
    std::string trees, pages, uniform;
    int found = 0;
    bool onPages = !documents.empty();
    for (const std::string& program : programs) {
        const double perBlock = testsPerBlock(rows, program);
        if (std::isnan(perBlock)) continue;
        const std::string joint = found ? " and " : "";
        trees += joint + markdown_text(program) + " " + figure(perBlock);
        const double pageFigure = onPages ? testsPerBlock(documents, program) : NAN;
        // One tree without a figure for the document pages turns the whole clause off for good,
        // since a list with a gap could not be matched to the trees.
        onPages = onPages && !std::isnan(pageFigure);
        pages += joint + figure(pageFigure);
        const auto at = data.uniformTestsPerBlock.find(program);
        uniform += joint + (at == data.uniformTestsPerBlock.end() ? "–" : figure(at->second));
        ++found;
    }
    if (!found) return "";
    return "On " + what + " the trees tested " + trees + " pixels per block" +
           (onPages ? " (" + pages + " on the document pages)" : "") + ", against " + uniform +
           " on uniformly random blocks (each pixel foreground with probability ½); every test is counted by a "
           "counting build of the same tree.\n";
}

// Text for gnuplot, not for the reader: six digits, and "NaN", which gnuplot treats as missing
// data.
std::string number(double value) { return std::isfinite(value) ? significant_text(value, 6) : "NaN"; }

// Rows: programs, then the floor; columns: the stages by position. A stage
// whose segments are all too thin to see at the chart's scale (under
// kThinShare of the tallest bar) has no entry in the key, which would name a
// colour the reader cannot find; the title names it with its largest time.
// The floor's bar, often as thin, carries its time as a label.
constexpr double kThinShare = 0.015;

std::string threeFigures(double value) { return significant_text(value, 3); }

// The stage chart's figures: its data file, the stages' names and largest
// means by position, and the tallest bar.
struct StageFigures {
    std::string data;
    size_t columns = 3;
    std::vector<std::set<std::string>> stageNames = std::vector<std::set<std::string>>(3);
    // The largest of the programs' means at a position, not the largest time on a single image.
    std::vector<double> stageLargest = std::vector<double>(3, 0.0);
    double tallest = 0;

    // Programs can call the stage at one position by different names; the set gives each name
    // once, in alphabetical order.
    std::string namesOf(size_t k) const {
        std::string names;
        if (k >= stageNames.size()) return names;
        for (const std::string& name : stageNames[k]) names += (names.empty() ? "" : ", ") + name;
        return names;
    }
    // With a tallest bar of 200 ms the limit is 3 ms, so a stage of at most 2.5 ms gets no key
    // entry and thin() names it. A stage that is 0 everywhere is in neither. `tallest` must be
    // final before this is asked.
    bool shows(size_t k) const {
        return k < stageLargest.size() && stageLargest[k] > 0 && stageLargest[k] >= kThinShare * tallest;
    }
    // The stages too thin to see, each with its largest time.
    std::string thin() const {
        std::string text;
        for (size_t k = 0; k < columns; ++k)
            if (k < stageLargest.size() && stageLargest[k] > 0 && !shows(k))
                text += (text.empty() ? "" : "; ") + std::string("stage ") + std::to_string(k + 1) + " (" + namesOf(k) +
                        ") at most " + threeFigures(stageLargest[k]) + " ms";
        return text;
    }
};

// Builds the data file and the scale in one pass. Two stages of 1.5 and 2 ms give the name
// followed by "1.5 2 0 0", the last figure being the floor's column; the floor's own row has zeros
// for the stages and its time at the end, so it stands as a separate bar.
StageFigures stageFigures(const std::vector<const ProfileRow*>& rows, const std::vector<std::string>& programs,
                          double floorMean) {
    StageFigures figures;
    size_t stageCount = 1;
    figures.tallest = floorMean > 0 ? floorMean : 0;
    std::ostringstream data;
    data << "# program, then the stage means (ms) by position, then the floor\n";
    for (const std::string& program : programs) {
        const ProgramTotals t = totalsOf(rows, program);
        if (!t.images) continue;
        stageCount = std::max(stageCount, t.stageMeans.size());
        // The vectors are widened before the loop below indexes them by stage position.
        if (figures.stageNames.size() < stageCount) figures.stageNames.resize(stageCount);
        if (figures.stageLargest.size() < stageCount) figures.stageLargest.resize(stageCount, 0.0);
        data << gnuplot_data_string(program);
        double total = 0;
        for (size_t k = 0; k < 3 || k < t.stageMeans.size(); ++k) {
            data << " " << (k < t.stageMeans.size() ? number(t.stageMeans[k]) : "0");
            if (k < t.stageNames.size()) figures.stageNames[k].insert(t.stageNames[k]);
            // A mean that is not finite is still written to the file as NaN, but kept out of the
            // maxima and the total, which set the chart's scale.
            if (k < t.stageMeans.size() && std::isfinite(t.stageMeans[k])) {
                figures.stageLargest[k] = std::max(figures.stageLargest[k], t.stageMeans[k]);
                total += t.stageMeans[k];
            }
        }
        // The stages are stacked, so a bar is as high as their sum.
        figures.tallest = std::max(figures.tallest, total);
        data << " 0\n";
    }
    figures.columns = std::max<size_t>(3, stageCount);
    if (floorMean > 0) {
        data << "floor";
        for (size_t k = 0; k < figures.columns; ++k) data << " 0";
        data << " " << number(floorMean) << "\n";
    }
    figures.data = data.str();
    return figures;
}

// Returns the data and the script as text and writes no file. outDir goes only into the paths
// inside the script and is joined without a separator, so it has to be empty or end in one; the
// returned data file name is the bare stem plus ".dat".
ProfileChart stageChart(const std::vector<const ProfileRow*>& rows, const std::vector<std::string>& programs,
                        double floorMean, const std::string& stem, const std::string& outDir,
                        const std::string& title) {
    const StageFigures figures = stageFigures(rows, programs, floorMean);
    const size_t columns = figures.columns;
    const std::string thin = figures.thin();
    const char* colours[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#9467bd", "#8c564b", "#e377c2"};
    std::ostringstream gp;
    // The reset drops settings left by an earlier plot in the same gnuplot session.
    gp << "reset\nset output " << gnuplot_string(outDir + stem + ".png") << "\n"
       << "set title " << gnuplot_string(title)
       << (thin.empty() ? std::string() : " . \"\\n\" . " + gnuplot_string("too thin to show: " + thin)) << "\n"
       << "unset logscale\nset autoscale\nset xlabel ''\nset ylabel 'time (ms)'\n"
       << "set key outside bottom center horizontal\n"
       << "set style data histograms\nset style histogram rowstacked\nset style fill solid 0.85 border -1\n"
       << "set boxwidth 0.7\nset grid ytics\nset yrange [0:" << number(figures.tallest > 0 ? figures.tallest * 1.1 : 1)
       << "]\nset xtics nomirror\nunset offsets\n"
       << "plot ";
    const std::string file = gnuplot_string(outDir + stem + ".dat");
    // gnuplot counts columns from 1 and the first holds the program, so stage k is in column k +
    // 2; with three stages these are 2 to 4, and the floor is in 5. Only the first plot names the
    // file and sets the tick labels; '' means the same file again.
    for (size_t k = 0; k < columns; ++k) {
        const std::string names = figures.namesOf(k);
        gp << (k ? ", '' " : file + " ") << "using " << k + 2 << (k ? "" : ":xtic(1)") << " lc rgb '" << colours[k % 6]
           << "' "
           << (figures.shows(k)
                   ? "title " + gnuplot_string("stage " + std::to_string(k + 1) + (names.empty() ? "" : ": " + names))
                   : std::string("notitle"));
    }
    const bool floorShows = floorMean >= kThinShare * figures.tallest;
    // In the labels below, 1/0 is gnuplot's undefined value: it suppresses the label on the
    // programs' rows, where the floor column is 0.
    gp << ", '' using " << columns + 2 << " lc rgb '#7f7f7f' "
       << (floorShows ? "title 'memory copy (floor)'" : "notitle");
    // The floor's time over its bar, the last row of the data file.
    if (floorMean > 0)
        gp << ", '' using ($0):($" << columns + 2 << " > 0 ? $" << columns + 2 << " : 1/0):(sprintf('%.3g ms', $"
           << columns + 2 << ")) with labels offset 0,0.8 notitle";
    gp << "\n";
    return {stem + ".dat", figures.data, gp.str()};
}

// The document pages' rows, from the documents' profile beside this one,
// for the other sets' lines to name the pages' figures too; none for the
// documents themselves. `documents` holds what the rows point into.
std::vector<const ProfileRow*> documentRowsBeside(const std::string& path, const std::string& key,
                                                  ProfileData& documents) {
    // A missing or unreadable documents profile just gives no rows, and its error is dropped, as
    // the sentence can do without the pages' figures. The pointers are taken after read_profile
    // has finished, when documents.rows no longer grows.
    std::vector<const ProfileRow*> rows;
    std::error_code missing;
    const std::string documentsPath = (std::filesystem::path(path).parent_path() / "profile_documents.csv").string();
    std::string ignored;
    if (key != "documents" && std::filesystem::exists(documentsPath, missing) &&
        read_profile(documentsPath, documents, ignored))
        for (const ProfileRow& row : documents.rows) rows.push_back(&row);
    return rows;
}

// What the last fact line starting with `prefix` says after it; empty when none does.
std::string factAfter(const ProfileData& data, const std::string& prefix) {
    // Each match overwrites the one before, which is why the last one counts.
    std::string said;
    for (const std::string& fact : data.facts)
        if (fact.rfind(prefix, 0) == 0) said = fact.substr(prefix.size());
    return said;
}

// Where the figures come from, in one paragraph.
std::string sourceParagraph(const std::string& path, const ProfileData& data) {
    // An image has a row for each program run on it, so distinct positions are counted: 3 programs
    // on 20 images make 60 rows but 20 images.
    std::set<int> images;
    for (const ProfileRow& row : data.rows) images.insert(row.position);
    const std::string repetitions = factAfter(data, "labelprofile: ");
    return "From labelprofile (" + markdown_text(base_name(path)) + "): " + std::to_string(images.size()) +
           (images.size() == 1 ? " image" : " images") + ", each routine run in one process, " +
           (repetitions.empty() ? "" : markdown_text(repetitions) + ", ") +
           "times from a build of the routines with stage clocks, counts from a build that counts; the labeller "
           "programs carry neither. The stages of a run add up to its own time.\n";
}

// The rows point into the ProfileData the group was made from. `what` has to read well after "On "
// in countsReading, and `stem` names the chart's files, so two groups of one set need different
// stems.
struct Group {
    std::string heading, what, stem;
    std::vector<const ProfileRow*> rows;
};

// Random images apart from the rest, as the counts differ most there; one
// group for all when the set holds only one kind.
std::vector<Group> groupsOf(const ProfileData& data, const std::string& key) {
    std::vector<const ProfileRow*> all, random, other;
    for (const ProfileRow& row : data.rows) {
        all.push_back(&row);
        (base_name(row.image).rfind("random_", 0) == 0 ? random : other).push_back(&row);
    }
    // The key "natural" with both kinds gives the stems natural_stages and natural_stages_other.
    // With one kind, the group below holds all rows and has no heading, which makes addGroup leave
    // out the subheading and use the plain title.
    if (!random.empty() && !other.empty())
        return {{"Random images", "the random images", key + "_stages", random},
                {"Other images", "the other images", key + "_stages_other", other}};
    const std::string what = key == "documents" ? "the document pages"
                             : key == "natural" ? "the photographs"
                             : random.empty()   ? "these images"
                                                : "the random images";
    return {{"", what, key + "_stages", all}};
}

// The mean memory-copy floor over the images of `rows` (0 unless every one
// has a floor), and in `images` their number.
double floorMeanOf(const std::vector<const ProfileRow*>& rows, const std::function<double(int32_t, int32_t)>& floorMs,
                   size_t& images) {
    double floorSum = 0;
    int floorImages = 0;
    std::set<int> seen;
    for (const ProfileRow* row : rows) {
        // Rows of further programs on the same image are skipped, so each image's floor counts
        // once.
        if (!seen.insert(row->position).second) continue;
        // An empty function counts as no floor. The height goes first, then the width.
        const double floor = floorMs ? floorMs(row->height, row->width) : 0;
        if (floor > 0) {
            floorSum += floor;
            ++floorImages;
        }
    }
    images = seen.size();
    // Floors of 1 and 3 ms give 2, but 1 ms and none give 0: a mean over part of the images could
    // not be compared with program means over all of them.
    return floorImages == int(seen.size()) && floorImages ? floorSum / floorImages : 0;
}

// One group's stage table, counts table and reading, and its chart.
void addGroup(ProfileSection& section, const Group& group, const ProfileData& data,
              const std::vector<const ProfileRow*>& documentRows, const std::string& title, const std::string& outDir,
              bool withCharts, const std::function<double(int32_t, int32_t)>& floorMs) {
    const std::vector<const ProfileRow*>& rows = group.rows;
    const std::string& what = group.what;
    const std::vector<std::string> programs = programsOf(rows);
    size_t images = 0;
    // This call also sets `images`, which the heading of the stage table needs, so it has to come
    // first.
    const double floorMean = floorMeanOf(rows, floorMs, images);
    std::string& md = section.markdown;
    if (!group.heading.empty()) md += "\n#### " + group.heading + "\n";
    md += "\nStages (" + std::to_string(images) + (images == 1 ? " image" : " images") + "):\n\n" +
          stageTable(rows, programs, floorMean);
    md +=
        "\nOperations per pixel (pixels read, label image cells read and written, equivalence-table "
        "operations); provisional labels and components per image:\n\n" +
        countsTable(rows, programs, data.hardwareColumns) + "\n" +
        countsReading(rows, programs, data, what, documentRows);
    if (withCharts) {
        const std::string& stem = group.stem;
        // The group's name joins the title only when there are two groups, to tell their charts
        // apart.
        const std::string chartTitle = group.heading.empty() ? title : title + ", " + what;
        section.charts.push_back(stageChart(rows, programs, floorMean, stem, outDir,
                                            chartTitle + ": stages, mean of the per-image minima"));
        // The link has no folder, so it resolves when the Markdown lies in the same folder as the
        // image.
        md += "\n![" + markdown_text(title) + ": stages per program](" + stem + ".png)\n";
    }
}

}  // namespace

// Without a profile file the section comes back empty, with no heading. One that cannot be read
// still gets its heading and a sentence with the reason, but no tables or charts.
ProfileSection profile_section(const std::string& path, const std::string& key, const std::string& title,
                               const std::string& outDir, bool withCharts,
                               const std::function<double(int32_t, int32_t)>& floorMs) {
    ProfileSection section;
    std::error_code missing;
    if (!std::filesystem::exists(path, missing)) return section;  // no profile was run
    ProfileData data;
    std::string error;
    std::string& md = section.markdown;
    md += "\n### " + markdown_cell(title) + ": where the time goes\n\n";
    if (!read_profile(path, data, error)) {
        std::fprintf(stderr, "report: %s: %s\n", shown(path).c_str(), shown(error).c_str());
        md += "The profile " + markdown_text(base_name(path)) + " cannot be read: " + markdown_text(error) + ".\n";
        return section;
    }
    // Declared here, outside the helper that fills it, because documentRows points into it until
    // the last group is done.
    ProfileData documents;
    const std::vector<const ProfileRow*> documentRows = documentRowsBeside(path, key, documents);
    md += sourceParagraph(path, data);
    for (const Group& group : groupsOf(data, key))
        addGroup(section, group, data, documentRows, title, outDir, withCharts, floorMs);
    const std::string counters = factAfter(data, "hardware counters: ");
    // With hardware columns the counts table already shows the counters; only without them is the
    // fact line about them passed on.
    if (data.hardwareColumns.empty() && !counters.empty())
        md += "\nHardware counters: " + markdown_text(counters) + ".\n";
    return section;
}

// Adds the charts to `report` and returns the text by set key. A set that is present but has no
// profile gets an entry with empty text; a set that is not present gets none.
std::map<std::string, std::string> add_profile_sections(Report& report, const std::string& base) {
    std::map<std::string, std::string> sections;
    for (const DataSet& set : report.sets) {
        if (!set.present) continue;
        // Looks the floor up by size: the first image of that height and width with a positive
        // floor answers for all of that size, and 0 means none. It refers to `set`, so it is good
        // only within this turn of the loop.
        const auto floorOf = [&set](int32_t h, int32_t w) {
            for (const ImageResult& image : set.images)
                if (image.height == h && image.width == w && image.floor > 0) return image.floor;
            return 0.0;
        };
        // No folder in the chart script: gnuplot runs in the output folder.
        const ProfileSection section =
            profile_section(base + "profile_" + set.key + ".csv", set.key, set.title, "", report.withCharts, floorOf);
        for (const ProfileChart& chart : section.charts) {
            // Cuts the extension off again: "natural_stages.dat" gives "natural_stages".
            const std::string stem = chart.dataFile.substr(0, chart.dataFile.rfind('.'));
            report.charts.push_back({set.key, stem, set.title + ": stages per program", chart.dataFile, chart.dataText,
                                     chart.script});
        }
        sections[set.key] = section.markdown;
    }
    return sections;
}
