#include "tools/report/charts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <sstream>

#include "common/escape.h"
#include "tools/report/report.h"
#include "tools/report/stats.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Program colours by column, the default six first; and the floor's.
constexpr std::array<const char*, 10> kColours = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                                                  "#8c564b", "#e377c2", "#bcbd22", "#17becf", "#393b79"};
const char* const kFloorColour = "#7f7f7f";
const char* const kFloorName = "memory copy";

double floorOf(const ImageResult& image) { return image.floor > 0 ? image.floor : kNaN; }

std::vector<std::string> valueColumns(const std::vector<std::string>& programs, bool withFloor) {
    std::vector<std::string> columns = programs;
    if (withFloor) columns.push_back(kFloorName);
    return columns;
}

std::string dataName(const std::string& name) { return gnuplot_data_string(name); }

}  // namespace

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
        for (size_t k = 0; k < programs.size(); ++k) row.push_back(image->runs[k].best);
        if (withFloor) row.push_back(floorOf(*image));
        data.rows.push_back(row);
    }
    return data;
}

LineData size_chart_data(const std::vector<ImageResult>& images, const std::vector<std::string>& programs,
                         bool withFloor) {
    LineData data;
    data.columns = valueColumns(programs, withFloor);
    data.withFloor = withFloor;
    std::map<int64_t, std::vector<const ImageResult*>> bySize;
    for (const ImageResult& image : images)
        if (image.pixels() > 0) bySize[image.pixels()].push_back(&image);
    for (const auto& [pixels, group] : bySize) {
        std::vector<double> row = {double(pixels) / 1e6};
        for (size_t column = 0; column < data.columns.size(); ++column) {
            std::vector<double> times;
            for (const ImageResult* image : group) {
                const double t = column < programs.size() ? image->runs[column].best : floorOf(*image);
                if (!std::isnan(t)) times.push_back(t);
            }
            row.push_back(mean_of(times));
        }
        data.rows.push_back(row);
    }
    return data;
}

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

std::string line_chart_script(const std::string& dir, const std::string& stem, const std::string& title,
                              const std::string& xlabel, bool logScale, const LineData& data) {
    double low = std::numeric_limits<double>::infinity(), high = -low;
    bool anyValue = false;
    for (const std::vector<double>& row : data.rows) {
        bool rowValue = false;
        for (size_t k = 1; k < row.size(); ++k)
            if (std::isfinite(row[k]) && (!logScale || row[k] > 0)) rowValue = true;
        if (!rowValue || !std::isfinite(row[0]) || (logScale && row[0] <= 0)) continue;
        anyValue = true;
        low = std::min(low, row[0]);
        high = std::max(high, row[0]);
    }
    if (!anyValue) return "";
    std::ostringstream gp;
    gp << "set output " << gnuplot_string(dir + stem + ".png") << "\n"
       << "set title " << gnuplot_string(title) << "\n"
       << "set autoscale\nunset offsets\nset xtics mirror autofreq\n"
       << "set xlabel " << gnuplot_string(xlabel) << "\nset ylabel 'time (ms)'\nset key outside right top\nset grid\n"
       << (logScale ? "set logscale xy\nset yrange [*:*]\n" : "unset logscale\nset yrange [0:*]\n");
    if (low == high)  // one x only: gnuplot needs a range around it
        gp << "set xrange [" << format_number(logScale ? low / 2 : low - 0.1) << ":"
           << format_number(logScale ? low * 2 : low + 0.1) << "]\n";
    else gp << "set xrange [*:*]\n";
    gp << "plot ";
    const std::string file = gnuplot_string(dir + stem + ".dat");
    const size_t programs = data.columns.size() - (data.withFloor ? 1 : 0);
    for (size_t k = 0; k < data.columns.size(); ++k) {
        gp << (k ? ", " : "") << file << " using 1:" << k + 2;
        if (k < programs) gp << " with linespoints lw 2 pt 7 ps 0.8 lc rgb '" << kColours[k % kColours.size()] << "'";
        else gp << " with linespoints lw 2 dt 2 lc rgb '" << kFloorColour << "'";
        gp << " title " << gnuplot_string(data.columns[k]);
    }
    gp << "\n";
    return gp.str();
}

std::string bar_chart_data(const std::vector<ImageResult>& images, const std::vector<std::string>& programs,
                           bool withFloor) {
    std::ostringstream data;
    data << "# name mean_ms colour\n";
    for (size_t k = 0; k < programs.size(); ++k)
        data << dataName(programs[k]) << " " << format_number(summarise_program(images, k).mean) << " "
             << std::stol(kColours[k % kColours.size()] + 1, nullptr, 16) << "\n";
    if (withFloor)
        data << dataName(kFloorName) << " " << format_number(summarise_floor(images).mean) << " "
             << std::stol(kFloorColour + 1, nullptr, 16) << "\n";
    return data.str();
}

std::string bar_chart_script(const std::string& dir, const std::string& stem, const std::string& title,
                             const std::vector<ImageResult>& images, const std::vector<std::string>& programs,
                             bool withFloor) {
    bool anyValue = withFloor && !std::isnan(summarise_floor(images).mean);
    for (size_t k = 0; k < programs.size() && !anyValue; ++k) anyValue = !std::isnan(summarise_program(images, k).mean);
    if (!anyValue) return "";
    std::ostringstream gp;
    gp << "set output " << gnuplot_string(dir + stem + ".png") << "\n"
       << "set title " << gnuplot_string(title) << "\n"
       << "unset logscale\nset autoscale\nset xlabel ''\nset ylabel 'time (ms)'\nunset key\n"
       << "set style fill solid 0.85 border -1\nset boxwidth 0.7\nset grid ytics\nset yrange [0:*]\n"
       << "set xrange [*:*]\nset xtics nomirror\nset offsets 0.5, 0.5, 0, 0\n"
       << "plot " << gnuplot_string(dir + stem + "_bars.dat")
       << " using 0:2:3:xtic(1) with boxes lc rgb variable, '' using 0:2:(sprintf('%.3f', $2)) with labels offset "
          "0,0.8\n";
    return gp.str();
}
