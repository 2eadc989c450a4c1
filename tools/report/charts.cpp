/*
 * Builds the text of gnuplot data files and of the scripts that draw them; it returns strings and
 * writes no file. Figures become rows of an x and one value per column, which can be scaled per
 * pixel before they are turned into text. Data and script of one chart must agree on column order,
 * block order and file name, as the script refers to the data only by these. A script that would
 * have nothing to draw comes back empty. Each script starts with a reset, and those that change
 * the terminal set the common one again at their end, because a reset leaves the terminal alone.
 */
#include "tools/report/charts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <sstream>

#include "common/text.h"
#include "programs/programs.h"
#include "tools/report/stats.h"
#include "tools/report/report.h"

namespace {

// Fills the place of a missing value, so that each row keeps its full number of columns.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Program colours: the default table's six in its order, then those that
// other programs take by their name; and the floor's.
constexpr std::array<const char*, 10> kColours = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                                                  "#8c564b", "#e377c2", "#bcbd22", "#17becf", "#393b79"};
// Splits the palette: the first six colours go by table index, the four after them are shared out
// by a hash of the name.
constexpr size_t kTableColours = 6;
// Must keep the form of a '#' followed by hex digits, since bar_chart_data skips the first
// character and parses the rest.
const char* const kFloorColour = "#7f7f7f";
const char* const kFloorName = "memory copy";

// A floor of 0 or less was not measured; as NaN it leaves a gap instead of a point at zero.
double floorOf(const ImageResult& image) { return image.floor > 0 ? image.floor : kNaN; }

// The floor always goes last. lineClauses relies on this when it takes the last column for the
// floor, and the row builders append its value last to match.
std::vector<std::string> valueColumns(const std::vector<std::string>& programs, bool withFloor) {
    std::vector<std::string> columns = programs;
    if (withFloor) columns.push_back(kFloorName);
    return columns;
}

std::string dataName(const std::string& name) { return gnuplot_data_string(name); }

// Gives the colour as the plain number that gnuplot's rgb variable reads from a data column. The
// '#' is skipped and the rest read as hex: #1f77b4 becomes 2062260.
long colourNumber(const std::string& name) { return std::stol(program_colour(name) + 1, nullptr, 16); }

}  // namespace

// Depends on the name alone, so a program has the same colour in each chart whatever else is
// drawn. Programs outside the first six table places share four colours and may get the same one:
// a hash of 13 leaves 13 % 4 = 1 and picks entry 7.
const char* program_colour(const std::string& name) {
    const int index = program_index(name);
    if (index >= 0 && size_t(index) < kTableColours) return kColours[size_t(index)];
    return kColours[kTableColours + hash_name(name) % (kColours.size() - kTableColours)];
}

// Rows are sorted by density because gnuplot joins points in file order, and unsorted ones would
// make the line run back and forth. Only the pointers are sorted, so the caller's order stays, and
// images of equal density keep theirs. Each image needs a run for each program.
LineData density_chart_data(const std::vector<const ImageResult*>& images, const std::vector<std::string>& programs,
                            bool withFloor) {
    LineData data;
    data.columns = valueColumns(programs, withFloor);
    data.withFloor = withFloor;
    std::vector<const ImageResult*> sorted = images;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ImageResult* a, const ImageResult* b) { return a->density() < b->density(); });
    for (const ImageResult* image : sorted) {
        std::vector<double> row = {image->density()};
        for (size_t k = 0; k < programs.size(); ++k) row.push_back(image->runs[k].minimum);
        if (withFloor) row.push_back(floorOf(*image));
        data.rows.push_back(row);
    }
    return data;
}

// The x is in megapixels, so 2000000 pixels give 2; per_pixel_by_size depends on that unit. The
// rows keep the order of sizes, and a program without a mean gets NaN so that the columns after it
// do not shift.
LineData size_chart_data(const std::vector<SizeFigures>& sizes, const std::vector<std::string>& programs,
                         bool withFloor) {
    LineData data;
    data.columns = valueColumns(programs, withFloor);
    data.withFloor = withFloor;
    for (const SizeFigures& size : sizes) {
        std::vector<double> row = {double(size.pixels) / 1e6};
        for (size_t k = 0; k < programs.size(); ++k) row.push_back(k < size.means.size() ? size.means[k] : kNaN);
        if (withFloor) row.push_back(size.floorMean);
        data.rows.push_back(row);
    }
    return data;
}

// Writes a heading that gnuplot skips as a comment because of its '#', then one line per row with
// the x first. Names go through dataName to stay one field each.
std::string line_data_text(const LineData& data, const std::string& xName) {
    std::ostringstream text;
    text << "# " << xName;
    for (const std::string& column : data.columns) text << " " << dataName(column);
    text << "\n";
    for (const std::vector<double>& row : data.rows) {
        for (size_t k = 0; k < row.size(); ++k) text << (k ? " " : "") << format_number(row[k]);
        text << "\n";
    }
    return text.str();
}

// Fits only data whose x is in megapixels, as size_chart_data makes it. Dividing by the x gives ms
// per megapixel: 8 ms at 2 megapixels become 4. The loop starts at 1 because the x is the divisor
// and must stay unchanged.
LineData per_pixel_by_size(const LineData& bySize) {
    LineData data = bySize;
    for (std::vector<double>& row : data.rows)
        for (size_t k = 1; k < row.size(); ++k) row[k] = row[0] > 0 ? row[k] / row[0] : kNaN;  // ms per megapixel
    return data;
}

// For data whose x is not a size, so the common pixel count is passed in. With 500000 pixels, 3 ms
// become 6 ms per megapixel; a count of 0 gives NaN rather than a division by zero.
LineData per_pixel(const LineData& data, int64_t pixels) {
    LineData scaled = data;
    for (std::vector<double>& row : scaled.rows)
        for (size_t k = 1; k < row.size(); ++k) row[k] = pixels > 0 ? row[k] * 1e6 / double(pixels) : kNaN;
    return scaled;
}

namespace {

// The x of the points that have a value (positive ones on a log axis): false
// when there is none.
bool xSpan(const LineData& data, bool logX, bool logY, double& low, double& high) {
    // Starting from the infinities lets the first usable point set both ends. They are still there
    // when the result is false, so the caller must not use the span then.
    low = std::numeric_limits<double>::infinity();
    high = -low;
    bool anyValue = false;
    for (const std::vector<double>& row : data.rows) {
        bool rowValue = false;
        // One drawable value is enough for the row to count. A row that holds only zeros counts on
        // a linear axis but not on a log one, where zero has no place.
        for (size_t k = 1; k < row.size(); ++k)
            if (std::isfinite(row[k]) && (!logY || row[k] > 0)) rowValue = true;
        // The x is held to the same rule as the values, so a log axis never gets a bound of 0 or
        // below from here.
        if (!rowValue || !std::isfinite(row[0]) || (logX && row[0] <= 0)) continue;
        anyValue = true;
        low = std::min(low, row[0]);
        high = std::max(high, row[0]);
    }
    return anyValue;
}

// "set xrange [a:b]": around a lone x, tight around the points, or gnuplot's.
std::string xRange(double low, double high, bool logX, bool tight) {
    double from = low, to = high;
    // On a log axis the range is widened by a factor, because subtracting could reach zero: 0.05
    // gives 0.025 to 0.1 there. On a linear axis the same x gives -0.05 to 0.15.
    if (low == high) {  // one x only: gnuplot needs a range around it
        from = logX ? low / 2 : low - 0.1;
        to = logX ? low * 2 : low + 0.1;
    } else if (tight) {
        // The margin is 4% of the span as it is seen on the axis. On a log axis that is a factor:
        // 1 to 100 has a pad of about 1.2 and becomes 0.83 to 120. On a linear axis 0 to 1 becomes
        // -0.04 to 1.04.
        if (logX) {
            const double pad = std::pow(high / low, 0.04);
            from = low / pad;
            to = high * pad;
        } else {
            const double pad = (high - low) * 0.04;
            from = low - pad;
            to = high + pad;
        }
    } else return "set xrange [*:*]\n";
    return "set xrange [" + format_number(from) + ":" + format_number(to) + "]\n";
}

// Gives gnuplot's list of labels and positions in brackets. Callers test for an empty list first,
// as they want automatic tics in that case.
std::string ticList(const std::vector<std::pair<double, std::string>>& tics) {
    std::string list;
    for (const auto& [x, label] : tics)
        list += (list.empty() ? "" : ", ") + gnuplot_string(label) + " " + format_number(x);
    return "(" + list + ")";
}

// The plot clause of one line per column of a data file.
std::string lineClauses(const std::string& file, const std::string& index, const LineData& data, bool titled) {
    std::ostringstream gp;
    // The floor column, if there is one, is the last, so columns below this count are programs and
    // get solid lines in their own colours.
    const size_t programs = data.columns.size() - (data.withFloor ? 1 : 0);
    for (size_t k = 0; k < data.columns.size(); ++k) {
        // Field 1 of the data file holds the x, so column k is field k + 2. The file name comes in
        // already quoted, and index is either empty or picks one block of the file.
        gp << (k ? ", " : "") << file << index << " using 1:" << k + 2;
        if (k < programs) gp << " with linespoints lw 2 pt 7 ps 0.8 lc rgb '" << program_colour(data.columns[k]) << "'";
        else gp << " with linespoints lw 2 dt 2 lc rgb '" << kFloorColour << "'";
        // An empty title keeps the line out of the key, which the panels after the first need.
        gp << " title " << (titled ? gnuplot_string(data.columns[k]) : std::string("''"));
    }
    return gp.str();
}

}  // namespace

// The terminal that scripts without a size of their own draw with, so it has to be set before
// them. The noenhanced makes gnuplot print underscores and carets in names as they are.
const char* const kChartTerminal = "set terminal pngcairo size 960,540 font ',11' noenhanced\n";

// The span is worked out first, since it also tells whether any point can be drawn; if none can,
// the empty string tells the caller to leave the chart out.
std::string line_chart_script(const std::string& stem, const std::string& title, const std::string& xlabel,
                              const LineStyle& style, const LineData& data) {
    double low = 0, high = 0;
    if (!xSpan(data, style.logX, style.logY, low, high)) return "";
    std::ostringstream gp;
    // The settings are written out in full after the reset, so the chart does not depend on the
    // one drawn before it. A linear y axis starts at 0 to keep heights comparable, which a log
    // axis cannot do, so gnuplot chooses there.
    gp << "reset\nset output " << gnuplot_string(stem + ".png") << "\n"
       << "set title " << gnuplot_string(title) << "\n"
       << "set autoscale\nunset offsets\n"
       << (style.xtics.empty() ? "set xtics mirror autofreq\n" : "set xtics " + ticList(style.xtics) + "\n")
       << "set xlabel " << gnuplot_string(xlabel) << "\nset ylabel " << gnuplot_string(style.ylabel)
       << "\nset key outside right top\nset grid\n"
       << (style.logX && style.logY ? "set logscale xy\n"
           : style.logX             ? "set logscale x\n"
           : style.logY             ? "set logscale y\n"
                                    : "unset logscale\n")
       << (style.logY ? "set yrange [*:*]\n" : "set yrange [0:*]\n") << xRange(low, high, style.logX, style.tightX);
    // Reads its values from the stem with .dat added, so the data must be stored under that name.
    gp << "plot " << lineClauses(gnuplot_string(stem + ".dat"), "", data, true) << "\n";
    return gp.str();
}

// Each panel's text already ends its last line, so the two added line breaks make two blank lines.
// That is the gap by which gnuplot tells data blocks apart, and panels_chart_script asks for a
// block by its index.
std::string panels_data_text(const std::vector<Panel>& panels, const std::string& xName) {
    std::string text;
    for (size_t k = 0; k < panels.size(); ++k) text += (k ? "\n\n" : "") + line_data_text(panels[k].data, xName);
    return text;
}

// Draws the panels as one picture in a grid with a common y axis, a common key and one data file.
// The panels must be the same, in the same order, as those given to panels_data_text.
std::string panels_chart_script(const std::string& stem, const std::string& title, const std::string& xlabel,
                                const std::string& ylabel, const std::vector<Panel>& panels) {
    // The highest value over all panels sets the one y range, so that heights can be compared
    // between panels. It ends 8% above that value, or at 1 when no value is above zero.
    double top = 0;
    bool anyValue = false;
    for (const Panel& panel : panels) {
        double low = 0, high = 0;
        if (!xSpan(panel.data, false, false, low, high)) continue;
        anyValue = true;
        for (const std::vector<double>& row : panel.data.rows)
            for (size_t k = 1; k < row.size(); ++k)
                if (std::isfinite(row[k])) top = std::max(top, row[k]);
    }
    if (!anyValue) return "";
    // A lone panel takes the full width. Otherwise there are two columns and the row count is
    // rounded up: five panels give (5 + 1) / 2 = 3 rows, the last one half empty.
    const size_t columns = panels.size() > 1 ? 2 : 1;
    const size_t rows = (panels.size() + columns - 1) / columns;
    std::ostringstream gp;
    // Three rows make 940 pixels. The margins and gaps below are pixel counts divided by this
    // height, because gnuplot wants them as shares of the picture; this way they keep their size
    // however many rows there are.
    const double height = double(100 + 280 * rows);  // pixels: 280 a row, and room for the title and the tics
    gp << "reset\nset terminal pngcairo size 960," << height << " font ',11' noenhanced\n"
       << "set output " << gnuplot_string(stem + ".png") << "\n"
       << "set multiplot layout " << rows << "," << columns << " title " << gnuplot_string(title)
       << " margins 0.08,0.80," << format_number(70.0 / height) << "," << format_number(1 - 85.0 / height)
       << " spacing 0.07," << format_number(80.0 / height) << "\n"
       << "set grid\nunset logscale\nunset offsets\nset ylabel " << gnuplot_string(ylabel)
       << "\nset yrange [0:" << format_number(top > 0 ? top * 1.08 : 1) << "]\n";
    // All panels read this one file, each its own block of it.
    const std::string file = gnuplot_string(stem + ".dat");
    for (size_t k = 0; k < panels.size(); ++k) {
        // The x range is found for each panel alone, unlike the y range. A panel without values
        // gets 0 to 1 so that its empty frame can still be drawn.
        double low = 0, high = 0;
        const bool drawn = xSpan(panels[k].data, false, false, low, high);
        // Only the bottom row names the x axis: the others' names would run
        // into the headings of the panels below.
        const bool bottom = k / columns == rows - 1;
        gp << "set title " << gnuplot_string(panels[k].title) << "\n"
           << "set xlabel " << (bottom ? gnuplot_string(xlabel) : std::string("''")) << "\n"
           << (drawn ? xRange(low, high, false, true) : std::string("set xrange [0:1]\n"));
        // A tic at every point, named by its x to two places: a measured
        // density of 0.0988 is the image made with 0.1.
        std::vector<std::pair<double, std::string>> tics;
        for (const std::vector<double>& row : panels[k].data.rows) {
            // Drops at most one zero: 0.10 becomes 0.1 and 1.00 becomes 1.0, while 0.25 stays. The
            // tic itself stands at the exact x, only its name is rounded.
            std::string text = fixed_text(row[0], 2);
            if (text.size() > 1 && text.back() == '0' && text.find('.') != std::string::npos) text.pop_back();
            tics.emplace_back(row[0], text);
        }
        // More than 12 named tics would run into one another in a panel of half the width, so
        // gnuplot places them itself then, as it does when there are no rows.
        gp << (tics.empty() || tics.size() > 12 ? std::string("set xtics autofreq\n")
                                                : "set xtics " + ticList(tics) + "\n");
        // The first panel draws the key for all, in the room that the right margin of 0.80 leaves
        // free. It is placed by screen position, so it does not move with the panel.
        if (k == 0) gp << "set key at screen 0.82, 0.92 left top\n";
        else gp << "unset key\n";
        // Only the first panel's lines have titles, in step with the key being switched off for
        // the others.
        if (drawn) gp << "plot " << lineClauses(file, " index " + std::to_string(k), panels[k].data, k == 0) << "\n";
        else gp << "plot 2 notitle\n";  // an empty panel keeps the others in place
    }
    // The multiplot must end before the terminal changes, as gnuplot refuses a new terminal inside
    // one. The common terminal is then set again, or the next chart would take over this picture's
    // height.
    gp << "unset multiplot\n" << kChartTerminal;
    return gp.str();
}

// One line per bar, with the name, the mean and the colour as a number; bar_chart_script reads
// them by these positions. The figures need a column for each program.
std::string bar_chart_data(const SubsetFigures& figures, const std::vector<std::string>& programs, bool withFloor) {
    std::ostringstream data;
    data << "# name mean_ms colour\n";
    for (size_t k = 0; k < programs.size(); ++k)
        data << dataName(programs[k]) << " " << format_number(figures.columns[k].summary.mean) << " "
             << colourNumber(programs[k]) << "\n";
    // The floor comes last, in its own grey instead of a colour found from its name.
    if (withFloor)
        data << dataName(kFloorName) << " " << format_number(figures.floor.mean) << " "
             << std::stol(kFloorColour + 1, nullptr, 16) << "\n";
    return data.str();
}

// Finds the tallest bar first, both to set the height of the axis and to see whether there is any
// bar at all.
std::string bar_chart_script(const std::string& stem, const std::string& title, const SubsetFigures& figures,
                             const std::vector<std::string>& programs, bool withFloor) {
    // NaN means that no bar has been seen yet, and the floor's mean may itself be NaN.
    double tallest = withFloor ? figures.floor.mean : kNaN;
    for (size_t k = 0; k < programs.size(); ++k) {
        const double mean = figures.columns[k].summary.mean;
        // The first mean replaces the NaN outright: std::max with NaN as its first argument would
        // return NaN and lose every mean after it.
        if (!std::isnan(mean)) tallest = std::isnan(tallest) ? mean : std::max(tallest, mean);
    }
    if (std::isnan(tallest)) return "";
    // The bars stand at their row number, take their colour from field 3 and their tic name from
    // field 1, and a second pass over the same data writes the mean above each to three places.
    // The data is looked for under the stem with _bars.dat added, unlike the .dat of the other
    // charts.
    std::ostringstream gp;
    // Room above the tallest bar for its label, which would otherwise touch
    // the border where gnuplot's range ends at the bar.
    gp << "reset\nset output " << gnuplot_string(stem + ".png") << "\n"
       << "set title " << gnuplot_string(title) << "\n"
       << "unset logscale\nset autoscale\nset xlabel ''\nset ylabel 'time (ms)'\nunset key\n"
       << "set style fill solid 0.85 border -1\nset boxwidth 0.7\nset grid ytics\nset yrange [0:"
       << format_number(tallest > 0 ? tallest * 1.12 : 1) << "]\n"
       << "set xrange [*:*]\nset xtics nomirror\nset offsets 0.5, 0.5, 0, 0\n"
       << "plot " << gnuplot_string(stem + "_bars.dat")
       << " using 0:2:3:xtic(1) with boxes lc rgb variable, '' using 0:2:(sprintf('%.3f', $2)) with labels offset "
          "0,0.8\n";
    return gp.str();
}

// Returns the factor h for an axis from 1/h to h, which puts 1 in the middle. The work is done in
// logarithms, where that axis is 2 * half long, and each condition can only widen it. The start
// value keeps the axis at least from 0.8 to 1.25, so that tiny differences do not fill the chart.
double centred_log_half_width(double lowest, double highest, double labelShare) {
    double half = std::log(1.25);
    // A value below 1 has a negative logarithm, hence the sign. A lowest value of 0.5 needs 0.693
    // * 1.08 = 0.749, which is a factor of about 2.11.
    if (lowest > 0 && std::isfinite(lowest)) half = std::max(half, -std::log(lowest) * 1.08);
    // The highest value's label starts just right of it and takes
    // labelShare of the axis's 2 * half: log(highest) + 2 * half * share
    // must stay within half.
    if (highest > 0 && std::isfinite(highest) && labelShare < 0.5)
        half = std::max(half, std::log(std::max(highest, 1.0)) * 1.04 / (1 - 2 * labelShare));
    // Keeps 8% free beyond the highest value, which decides when the label takes hardly any room
    // or its share was shut out above.
    if (highest > 0 && std::isfinite(highest)) half = std::max(half, std::log(highest) * 1.08);
    return std::exp(half);
}

namespace {

// The limit is where two places would round up to 10.00: 9.99 stays 9.99, while 9.996 is written
// 10.0.
std::string ratioFigure(double value) { return fixed_text(value, value >= 9.995 ? 1 : 2); }

// "1.70× (1.57–1.83)", or "1.02×, no interval".
std::string estimateLabel(const Estimate& e) {
    // One missing bound is enough to call the interval missing, as half an interval says nothing.
    if (std::isnan(e.low) || std::isnan(e.high)) return ratioFigure(e.value) + "×, no interval";
    // An interval that leaves out 1 shows a difference. bound_text is told so for the bounds it
    // writes, those below 9.995; larger ones are far enough from 1 for plain rounding.
    const bool shown = e.low > 1 || e.high < 1;
    const auto bound = [&](double x) { return x >= 9.995 ? ratioFigure(x) : bound_text(x, shown); };
    return ratioFigure(e.value) + "× (" + bound(e.low) + "–" + bound(e.high) + ")";
}

// One line of the verdict chart. The program index gives a class row the colour of its program and
// tells verdictChartData where to leave a gap.
struct VerdictRow {
    std::string name;
    Estimate estimate;
    // Also serves as an index into the captions in marksCaption and is compared in the plot
    // command, so a new value needs a place in both.
    int mark = 0;  // 0 a difference shown, 1 none, 2 depends on the image
    size_t program = 0;
    bool whole = false;  // the row of all the set's images
};

// Tics of a log axis centred on 1: 1, and pairs x and 1/x that fit within
// the half-width, at most four pairs, spread over it.
std::vector<std::pair<double, std::string>> centredTics(double half) {
    const double candidates[] = {1.25, 1.5, 2, 3, 4, 5, 10, 20, 50, 100, 1000};
    std::vector<double> fitting;
    // The small tolerance keeps a tic that sits right at the edge: the half-width went through log
    // and exp, so 1.25 may come back slightly lower.
    for (const double x : candidates)
        if (x <= half * 1.0001) fitting.push_back(x);
    std::vector<double> kept;
    // Of more than four, those at (k + 1) * (n - 1) / 4 are kept, so the largest is always among
    // them. With a half-width of 6 the six fitting values give the indices 1, 2, 3 and 5, that is
    // 1.5, 2, 3 and 5.
    if (fitting.size() <= 4) kept = fitting;
    else
        for (size_t k = 0; k < 4; ++k) kept.push_back(fitting[(k + 1) * (fitting.size() - 1) / 4]);
    std::vector<std::pair<double, std::string>> tics = {{1, "1×"}};
    for (const double x : kept) {
        // The mirrored value is rarely a round number, so its name is cut to two significant
        // figures while the tic stays at the exact place.
        tics.emplace_back(1 / x, significant_text(1 / x, 2) + "×");
        tics.emplace_back(x, format_number(x) + "×");
    }
    std::sort(tics.begin(), tics.end());
    return tics;
}

// The rows of the verdict chart, top to bottom: each program in the order of
// its ratio over all images, fastest first, then its classes that have a
// figure.
std::vector<VerdictRow> verdictRows(const SetVerdicts& verdicts, const std::vector<std::string>& programs) {
    // Holds pointers into verdicts, so sorting moves no estimates or class lists. A program
    // without a figure is left out together with its classes, and so is an index that has no name.
    std::vector<const ProgramVerdict*> order;
    for (const ProgramVerdict& v : verdicts.programs)
        if (!std::isnan(v.estimate.value) && v.program < programs.size()) order.push_back(&v);
    // A larger ratio is faster, hence the descending order; equal ratios keep the order of the
    // verdicts.
    std::stable_sort(order.begin(), order.end(), [](const ProgramVerdict* a, const ProgramVerdict* b) {
        return a->estimate.value > b->estimate.value;
    });
    // Anything that is neither a shown difference nor dependent on the image gets the open mark, a
    // verdict without data included.
    const auto markOf = [](Verdict verdict) {
        return verdict == Verdict::Faster || verdict == Verdict::Slower ? 0
               : verdict == Verdict::DependsOnImage                     ? 2
                                                                        : 1;
    };
    std::vector<VerdictRow> rows;
    for (const ProgramVerdict* v : order) {
        const std::string& name = programs[v->program];
        // The words for all images are added only where class rows follow, as there is nothing to
        // tell apart otherwise.
        rows.push_back({name + (v->classes.empty() ? "" : ", all images"), v->estimate, markOf(v->verdict), v->program,
                        true});
        for (const ClassVerdict& group : v->classes)
            if (!std::isnan(group.estimate.value))
                rows.push_back({group.name, group.estimate, markOf(group.verdict), v->program, false});
    }
    return rows;
}

// The half-width of the verdict chart's axis: every figure and whisker
// inside, and room right of the highest whisker for the figures, about 7
// pixels a character on a plot some 640 pixels wide.
double verdictAxisHalfWidth(const std::vector<VerdictRow>& rows) {
    // Both start at 1, so the middle line of the chart is always within the values, even if all
    // programs lie on one side of it.
    double lowest = 1, highest = 1;
    size_t longestLabel = 0;
    for (const VerdictRow& row : rows) {
        for (const double x : {row.estimate.value, row.estimate.low, row.estimate.high})
            if (std::isfinite(x) && x > 0) {
                lowest = std::min(lowest, x);
                highest = std::max(highest, x);
            }
        // This counts bytes, and the × and the dash take more than one in UTF-8, so the room comes
        // out slightly wider than the characters need.
        longestLabel = std::max(longestLabel, estimateLabel(row.estimate).size());
    }
    // A label of 20 bytes takes (20 * 7 + 12) / 640, about 0.24 of the axis. The cap of 0.4 keeps
    // the share below the 0.5 from which centred_log_half_width ignores it.
    const double labelShare = std::min(0.4, (double(longestLabel) * 7.0 + 12) / 640.0);
    return centred_log_half_width(lowest, highest, labelShare);
}

// The chart's data file: one row per line, top to bottom, an empty row
// between programs; `bottom` is one below the last row.
std::string verdictChartData(const std::vector<VerdictRow>& rows, const std::vector<std::string>& programs,
                             double& bottom) {
    std::ostringstream data;
    data << "# y ratio low high colour mark label row\n";
    double y = 0;
    // Needs at least one row, which verdict_chart makes sure of before it calls.
    size_t lastProgram = rows.front().program;
    for (const VerdictRow& row : rows) {
        // Going down one extra step leaves the empty line between programs. Two rows of one
        // program and one of the next stand at 0, -1 and -3, and bottom becomes -4.
        if (row.program != lastProgram) {
            y -= 1;
            lastProgram = row.program;
        }
        const Estimate& e = row.estimate;
        // Without an interval both ends are put on the value itself. The whisker then has no
        // length, and the line still has all its fields.
        const bool interval = std::isfinite(e.low) && std::isfinite(e.high);
        data << format_number(y) << " " << format_number(e.value) << " " << format_number(interval ? e.low : e.value)
             << " " << format_number(interval ? e.high : e.value) << " " << colourNumber(programs[row.program]) << " "
             << row.mark << " " << gnuplot_data_string(estimateLabel(e)) << " " << gnuplot_data_string(row.name)
             << "\n";
        y -= 1;
    }
    bottom = y;
    return data.str();
}

// What the marks mean, those drawn only; and for a set of few images that
// its intervals speak for them alone.
std::string marksCaption(const std::vector<VerdictRow>& rows, const SetVerdicts& verdicts) {
    bool drawn[3] = {false, false, false};
    // Rows are never empty here, so at least one meaning is written and the remark on few images
    // can begin with its semicolon.
    for (const VerdictRow& row : rows) drawn[row.mark] = true;
    std::string marks;
    const char* meanings[3] = {"filled: a difference shown", "open: no difference shown",
                               "diamond: it depends on the image"};
    for (int mark = 0; mark < 3; ++mark)
        if (drawn[mark]) marks += (marks.empty() ? "" : "; ") + std::string(meanings[mark]);
    if (verdicts.fewImages)
        marks += verdicts.images == 1
                     ? std::string("; 1 image: the intervals speak for this image only")
                     : "; " + std::to_string(verdicts.images) + " images: the intervals speak for these images only";
    return marks;
}

}  // namespace

// Returns the data and the script together, since both come from the same rows and the axis
// depends on their labels. When no program has a figure both are empty.
VerdictChart verdict_chart(const std::string& stem, const std::string& title, const SetVerdicts& verdicts,
                           const std::vector<std::string>& programs, const std::string& reference) {
    const std::vector<VerdictRow> rows = verdictRows(verdicts, programs);
    if (rows.empty()) return {};
    const double half = verdictAxisHalfWidth(rows);
    // The figures stand in a column at the right edge, in the room kept free
    // right of the highest whisker.
    double bottom = 0;
    const std::string data = verdictChartData(rows, programs, bottom);
    // Each step down takes 18 pixels, with 110 for title and axis. A bottom of -4 gives 182, which
    // is raised to the least height of 260 in the script.
    const int height = 110 + int(18 * -bottom);
    std::ostringstream gp;
    const std::string file = gnuplot_string(stem + ".dat");
    // The title's line break stands in double quotes, where gnuplot reads it as one. The same data
    // is plotted in layers: whiskers without points, which also name the rows, then one layer per
    // mark, then the labels at the right edge. In a mark's layer the rows of other marks give 1/0,
    // which gnuplot treats as undefined and does not draw; this is how each mark gets its own
    // symbol.
    gp << "reset\nset terminal pngcairo size 960," << std::max(260, height) << " font ',10' noenhanced\n"
       << "set output " << gnuplot_string(stem + ".png") << "\n"
       << "set title " << gnuplot_string(title) << " . \"\\n\" . " << gnuplot_string(marksCaption(rows, verdicts))
       << "\nset logscale x\nset xrange [" << format_number(1 / half) << ":" << format_number(half) << "]\n"
       << "set yrange [" << format_number(bottom) << ":1]\nset xtics " << ticList(centredTics(half)) << "\n"
       << "set xlabel " << gnuplot_string("speed against " + reference + " (log scale; right of 1×: faster)") << "\n"
       << "set ylabel ''\nunset key\nset grid xtics\nset ytics scale 0\nset bars 0.4\n"
       << "set arrow from 1, graph 0 to 1, graph 1 nohead lc rgb '#555555' dt 2\n"
       << "plot " << file << " using 2:1:3:4:5:ytic(8) with xerrorbars lc rgb variable lw 1.5 ps 0, "
       << "'' using ($6 == 0 ? $2 : 1/0):1:5 with points pt 7 ps 1.3 lc rgb variable, "
       << "'' using ($6 == 1 ? $2 : 1/0):1:5 with points pt 6 ps 1.3 lw 1.5 lc rgb variable, "
       << "'' using ($6 == 2 ? $2 : 1/0):1:5 with points pt 13 ps 1.6 lc rgb variable, "
       << "'' using (" << format_number(half) << "):1:7 with labels right offset -1,0\n"
       << "unset arrow\n"
       << kChartTerminal;
    return {data, gp.str()};
}
