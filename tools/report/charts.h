#pragma once

// The report's charts: the data files gnuplot reads and its scripts.

#include <string>
#include <vector>

#include "tools/report/results.h"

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
LineData size_chart_data(const std::vector<ImageResult>& images, const std::vector<std::string>& programs,
                         bool withFloor);

// The data file text: a comment line naming the columns, then the rows.
std::string line_data_text(const LineData& data, const std::string& xName);

// The gnuplot commands drawing `data` (written to DIR/STEM.dat) into
// DIR/STEM.png; an x range is given when all points share one x, so that
// gnuplot has one. Empty when no point has a value: nothing to draw.
std::string line_chart_script(const std::string& dir, const std::string& stem, const std::string& title,
                              const std::string& xlabel, bool logScale, const LineData& data);

// The bar chart of a set: the mean of the per-image minima of each program,
// and of the floor. Its data file text, and the gnuplot commands (empty
// when no bar has a value).
std::string bar_chart_data(const std::vector<ImageResult>& images, const std::vector<std::string>& programs,
                           bool withFloor);
std::string bar_chart_script(const std::string& dir, const std::string& stem, const std::string& title,
                             const std::vector<ImageResult>& images, const std::vector<std::string>& programs,
                             bool withFloor);
