#pragma once

// The report's charts: the data files gnuplot reads and its scripts, drawn
// from the per-image minima and the analysis's figures.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/report/analysis.h"
#include "tools/report/results.h"
#include "tools/report/verdict.h"

// A program's colour in every chart, "#1f77b4": fixed by its name, so that
// a program has one colour whatever the other programs of a chart.
const char* program_colour(const std::string& name);

// The terminal every chart is drawn on unless it sets its own (and then
// sets this one back).
extern const char* const kChartTerminal;

// Points of a line chart: each row holds x, then one value per program,
// then the floor when it is shown (NaN: no value).
struct LineData {
    std::vector<std::string> columns;  // names of the value columns
    bool withFloor = false;            // the last column is the floor
    std::vector<std::vector<double>> rows;
};

// Time against density: the minimum of each program (and the floor) on each
// image, ordered by density; meant for images of one size.
LineData density_chart_data(const std::vector<const ImageResult*>& images, const std::vector<std::string>& programs,
                            bool withFloor);
// Time against size: per image size (in megapixels), the mean over its
// images of each program's minimum (and of the floor).
LineData size_chart_data(const std::vector<SizeFigures>& sizes, const std::vector<std::string>& programs,
                         bool withFloor);

// The same points in nanoseconds per pixel, for rows whose x is the image
// size in megapixels (size_chart_data): a time per pixel that stays level
// with the size is work in proportion to the pixels, and programs whose times
// differ by a few percent no longer lie on one line of a log-log chart.
LineData per_pixel_by_size(const LineData& bySize);
// Every value of `data` in nanoseconds per pixel of an image of `pixels`.
LineData per_pixel(const LineData& data, int64_t pixels);

// The data file text: a comment line naming the columns, then the rows.
std::string line_data_text(const LineData& data, const std::string& xName);

struct LineStyle {
    bool logX = false, logY = false;
    std::string ylabel = "time (ms)";
    // Tics at these x, with these labels; none: gnuplot's own.
    std::vector<std::pair<double, std::string>> xtics;
    // The x axis spans the points, a little wider so that the first and the
    // last are whole, and no further.
    bool tightX = false;
};

// The chart scripts name their files without a folder: gnuplot runs in the
// output folder.

// The gnuplot commands drawing `data` (written to STEM.dat) into STEM.png;
// an x range is given when all points share one x, so that gnuplot has one.
// Empty when no point has a value: nothing to draw.
std::string line_chart_script(const std::string& stem, const std::string& title, const std::string& xlabel,
                              const LineStyle& style, const LineData& data);

// One panel of a chart of several: its heading and its points.
struct Panel {
    std::string title;
    LineData data;
};
// The data file of panels: each panel's rows as one block (gnuplot's index).
std::string panels_data_text(const std::vector<Panel>& panels, const std::string& xName);
// The panels side by side, two to a row, on one y scale from 0 and each x
// axis tight around its points (LineStyle::tightX), with one key for all.
// Empty when no panel has a value.
std::string panels_chart_script(const std::string& stem, const std::string& title, const std::string& xlabel,
                                const std::string& ylabel, const std::vector<Panel>& panels);

// The bar chart of a set: the mean of the per-image minima of each program,
// and of the floor. Its data file text, and the gnuplot commands (empty
// when no bar has a value).
std::string bar_chart_data(const SubsetFigures& figures, const std::vector<std::string>& programs, bool withFloor);
std::string bar_chart_script(const std::string& stem, const std::string& title, const SubsetFigures& figures,
                             const std::vector<std::string>& programs, bool withFloor);

// The verdicts of a set as a chart: each program's speed against the
// reference with its interval as whiskers, over all its images and then per
// class of image, one row each, on a log axis centred on 1 (right of it:
// faster than the reference). Programs in the order of their ratio over all
// images, fastest first, each in its colour of the other charts; a filled
// mark is a difference shown, an open one none, a diamond (all images) a
// verdict that depends on the image. Each row carries its figures, inside
// the plot. Empty data and script when no ratio has a value.
struct VerdictChart {
    std::string dataText, script;
};
VerdictChart verdict_chart(const std::string& stem, const std::string& title, const SetVerdicts& verdicts,
                           const std::vector<std::string>& programs, const std::string& reference);

// The half-width, as a factor, of a log axis centred on 1 that holds every
// value of `low` to `high` with `labelShare` of the axis free to the right
// of the highest for its label: at least 1.25.
double centred_log_half_width(double lowest, double highest, double labelShare);
