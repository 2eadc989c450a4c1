// report: summarises the batch benchmark's results files as Markdown tables,
// per-image CSV files and gnuplot charts, next to the memory-copy floor.

#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/report/floor.h"
#include "tools/report/report.h"
#include "tools/report/results.h"

extern char** environ;

namespace {

const char* const usage =
    "usage: report [--out DIR] [--no-charts] [--no-floor] BASE_DIR\n"
    "\n"
    "Reads the batch benchmark's results, BASE_DIR/resultadosDoc.txt (images of\n"
    "BASE_DIR/images/document.txt) and BASE_DIR/resultadosArt.txt (images of\n"
    "BASE_DIR/images/artificial256_8192.txt). For every image and program it\n"
    "takes the minimum time over the passes; failed runs (times that are not\n"
    "numbers) are counted, never averaged. Prints a Markdown report with a table\n"
    "per data set (mean and median of the per-image minima, speed relative to\n"
    "Tessal, failed runs) and writes it with per-image CSV files and PNG charts\n"
    "(gnuplot) to DIR, by default BASE_DIR/report/. The floor is a memcpy of\n"
    "each image's int32 array, timed here for every image size.\n"
    "A document.png or random.png already in DIR is shown in the report.\n"
    "\n"
    "  --out DIR      where the report goes\n"
    "  --no-charts    write no charts (gnuplot is not needed then)\n"
    "  --no-floor     do not time the memory copies\n"
    "  --help         show this text\n";

[[noreturn]] void usageError(const std::string& message) {
    std::fprintf(stderr, "report: %s\nTry 'report --help'.\n", message.c_str());
    std::exit(2);
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "report: %s\n", message.c_str());
    std::exit(1);
}

struct DataSet {
    std::string key;    // file stem of its outputs
    std::string title;
    std::string results, list;  // names relative to the base folder
    bool present = false;
    size_t rejected = 0;
    std::vector<ImageResult> images;
};

// Program colours in the charts, in program-table order, and the floor's.
const std::array<const char*, kPrograms> kColours = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b"};
const char* const kFloorColour = "#7f7f7f";

std::string quoted(const std::string& text) {  // a gnuplot single-quoted string
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

std::string number(double value) {
    if (std::isnan(value)) return "NaN";
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) fail(path + ": cannot be written");
}

std::string machine() {
    std::string cpu;
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);)
        if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos) {
            cpu = line.substr(line.find(':') + 2);
            break;
        }
    utsname name{};
    uname(&name);
    std::string text = cpu.empty() ? std::string(name.machine) : cpu;
    text += ", " + std::to_string(std::thread::hardware_concurrency()) + " hardware threads, " + name.sysname + " " +
            name.release;
    return text;
}

std::string passesText(const std::vector<ImageResult>& images) {
    int low = 1 << 30, high = 0;
    for (const ImageResult& image : images) {
        low = std::min(low, image.passes);
        high = std::max(high, image.passes);
    }
    if (images.empty()) return "0 passes";
    if (low == high) return std::to_string(low) + (low == 1 ? " pass" : " passes");
    return std::to_string(low) + " to " + std::to_string(high) + " passes";
}

void writeImagesCsv(const std::string& path, const DataSet& set) {
    std::ostringstream csv;
    csv << "position,name,height,width,numObjects,density,passes";
    for (const char* name : kProgramNames) csv << "," << name << "_min_ms," << name << "_failed";
    csv << ",floor_ms\n";
    for (const ImageResult& image : set.images) {
        csv << image.position << "," << image.name << "," << image.height << "," << image.width << ","
            << image.numObjects << "," << number(image.density()) << "," << image.passes;
        for (int k = 0; k < kPrograms; ++k)
            csv << "," << number(image.best[size_t(k)]) << "," << image.failed[size_t(k)];
        csv << "," << (image.floor > 0 ? number(image.floor) : "NaN") << "\n";
    }
    writeFile(path, csv.str());
}

// The bar chart of a set: mean of the per-image minima per program and floor.
std::string barChart(const std::string& dir, const DataSet& set, bool withFloor) {
    std::ostringstream data;
    data << "# name mean_ms colour\n";
    for (int k = 0; k < kPrograms; ++k) {
        const ProgramSummary s = summarise_program(set.images, k);
        data << kProgramNames[size_t(k)] << " " << number(s.mean) << " " << std::strtol(kColours[size_t(k)] + 1, nullptr, 16)
             << "\n";
    }
    if (withFloor)
        data << "\"memory copy\" " << number(summarise_floor(set.images).mean) << " "
             << std::strtol(kFloorColour + 1, nullptr, 16) << "\n";
    writeFile(dir + set.key + "_bars.dat", data.str());
    std::ostringstream gp;
    gp << "set output " << quoted(dir + set.key + ".png") << "\n"
       << "set title " << quoted(set.title + ": mean of the per-image minimum times, " +
                                 std::to_string(set.images.size()) + " images") << "\n"
       << "unset logscale\nset autoscale\nset xlabel ''\nset ylabel 'time (ms)'\nunset key\n"
       << "set style fill solid 0.85 border -1\nset boxwidth 0.7\nset grid ytics\nset yrange [0:*]\n"
       << "set xtics nomirror\nset offsets 0.5, 0.5, 0, 0\n"
       << "plot " << quoted(dir + set.key + "_bars.dat")
       << " using 0:2:3:xtic(1) with boxes lc rgb variable, '' using 0:2:(sprintf('%.3f', $2)) with labels offset 0,0.8\n";
    return gp.str();
}

// One line per program (and the floor) through the points of `data`, whose
// first column is x and whose next columns are the programs, then the floor.
std::string lineChart(const std::string& dir, const std::string& stem, const std::string& title,
                      const std::string& xlabel, bool logScale, bool withFloor) {
    std::ostringstream gp;
    gp << "set output " << quoted(dir + stem + ".png") << "\n"
       << "set title " << quoted(title) << "\n"
       << "set autoscale\nunset offsets\nset xtics mirror autofreq\n"
       << "set xlabel " << quoted(xlabel) << "\nset ylabel 'time (ms)'\nset key outside right top\nset grid\n"
       << (logScale ? "set logscale xy\nset yrange [*:*]\n" : "unset logscale\nset yrange [0:*]\n")
       << "plot ";
    for (int k = 0; k < kPrograms; ++k)
        gp << (k ? ", " : "") << quoted(dir + stem + ".dat") << " using 1:" << k + 2
           << " with linespoints lw 2 pt 7 ps 0.8 lc rgb '" << kColours[size_t(k)] << "' title '"
           << kProgramNames[size_t(k)] << "'";
    if (withFloor)
        gp << ", " << quoted(dir + stem + ".dat") << " using 1:" << kPrograms + 2 << " with linespoints lw 2 dt 2 lc rgb '"
           << kFloorColour << "' title 'memory copy'";
    gp << "\n";
    return gp.str();
}

void runGnuplot(const std::string& script) {
    char* argv[] = {const_cast<char*>("gnuplot"), const_cast<char*>(script.c_str()), nullptr};
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, "gnuplot", nullptr, nullptr, argv, environ);
    if (error) fail(std::string("cannot start gnuplot: ") + std::strerror(error) + " (install gnuplot-nox, or use --no-charts)");
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("gnuplot failed on " + script);
}

}  // namespace

int main(int argc, char** argv) {
    std::string base, out;
    bool charts = true, floor = true;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (arg == "--no-charts") charts = false;
        else if (arg == "--no-floor") floor = false;
        else if (arg == "--out") {
            if (k + 1 >= argc) usageError("option --out needs a value");
            out = argv[++k];
        } else if (arg.size() > 1 && arg[0] == '-') usageError("unknown option " + arg);
        else if (base.empty()) base = arg;
        else usageError("one base folder only");
    }
    if (base.empty()) usageError("no base folder given");
    if (base.back() != '/') base += '/';
    if (out.empty()) out = base + "report/";
    if (out.back() != '/') out += '/';

    std::vector<DataSet> sets = {
        {"documents", "Documents", "resultadosDoc.txt", "images/document.txt", false, 0, {}},
        {"artificial", "Artificial images", "resultadosArt.txt", "images/artificial256_8192.txt", false, 0, {}},
    };
    for (DataSet& set : sets) {
        ResultsFile results;
        std::string error;
        if (!read_results(base + set.results, results, error)) {
            if (errno != ENOENT) fail(base + set.results + ": " + error);
            continue;
        }
        set.present = true;
        set.rejected = results.rejected;
        const std::vector<std::string> names = read_list(base + set.list);
        set.images = group_by_image(results.lines, names);
        if (results.rejected)
            std::fprintf(stderr, "report: %s%s: %zu malformed lines left out\n", base.c_str(), set.results.c_str(),
                         results.rejected);
    }
    if (std::none_of(sets.begin(), sets.end(), [](const DataSet& s) { return s.present; }))
        fail("no results file in " + base + " (resultadosDoc.txt, resultadosArt.txt): run labelbench's option 8 first");

    if (floor) {
        std::map<std::pair<int32_t, int32_t>, double> floors;
        for (DataSet& set : sets)
            for (ImageResult& image : set.images) {
                if (image.height <= 0 || image.width <= 0) continue;
                auto [at, fresh] = floors.try_emplace({image.height, image.width}, 0.0);
                if (fresh) at->second = memcpy_floor_ms(image.height, image.width);
                image.floor = at->second;
            }
    }

    std::error_code fsError;
    std::filesystem::create_directories(out, fsError);
    if (fsError) fail(out + ": " + fsError.message());

    char date[64];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M %Z", std::localtime(&now));
    std::ostringstream md;
    md << "# Labelling benchmark report\n\n"
       << "Made " << date << " on " << machine() << ".\n\n"
       << "Every image of a list was labelled by each program once per pass, in a new random order each time. "
       << "A program's time on an image is its minimum over the passes (labelling alone, as the program measures "
       << "it); the mean and the median are taken over the images. Speed vs Tessal is Tessal's total time over the "
       << "program's, on the images both timed: above 1 is faster than Tessal. A failed run (no time) is counted, "
       << "never averaged in.";
    if (floor) md << " The floor is one memcpy of the image's int32 array, as timed by this report.";
    md << "\n";

    std::string gp = "set terminal pngcairo size 960,540 font ',11' noenhanced\n";
    for (DataSet& set : sets) {
        md << "\n## " << set.title << "\n\n";
        if (!set.present) {
            md << "No results (" << set.results << " not found).\n";
            continue;
        }
        md << set.images.size() << " images of " << set.list << ", " << passesText(set.images) << ", results in "
           << set.results << ".\n\n"
           << summary_table(set.images, floor);
        writeImagesCsv(out + set.key + "_images.csv", set);
        if (set.key == "artificial") {
            std::vector<ImageResult> random;
            for (const ImageResult& image : set.images)
                if (is_random_image(image, set.images)) random.push_back(image);
            if (!random.empty()) {
                md << "\nRandom images by size, mean of the per-image minima (ms):\n\n" << size_table(random, floor);
                if (random.size() != set.images.size()) {
                    std::vector<ImageResult> granular;
                    for (const ImageResult& image : set.images)
                        if (!is_random_image(image, set.images)) granular.push_back(image);
                    md << "\nGranular and other images (" << granular.size() << "):\n\n"
                       << summary_table(granular, floor);
                }
            }
            if (charts && !random.empty()) {
                // Time against density at the largest random size.
                int64_t largest = 0;
                for (const ImageResult& image : random) largest = std::max(largest, int64_t(image.height) * image.width);
                std::vector<const ImageResult*> atLargest;
                for (const ImageResult& image : random)
                    if (int64_t(image.height) * image.width == largest) atLargest.push_back(&image);
                std::sort(atLargest.begin(), atLargest.end(),
                          [](const ImageResult* a, const ImageResult* b) { return a->density() < b->density(); });
                std::ostringstream density;
                density << "# density, then the minimum times of the programs and the floor (ms)\n";
                for (const ImageResult* image : atLargest) {
                    density << number(image->density());
                    for (int k = 0; k < kPrograms; ++k) density << " " << number(image->best[size_t(k)]);
                    density << " " << (image->floor > 0 ? number(image->floor) : "NaN") << "\n";
                }
                writeFile(out + "artificial_density.dat", density.str());
                const std::string sizeName =
                    std::to_string(atLargest.front()->width) + " × " + std::to_string(atLargest.front()->height);
                gp += lineChart(out, "artificial_density", "Random images of " + sizeName + ": time against density",
                                "foreground density", false, floor);

                // Time against size: mean over the densities of each size.
                std::map<int64_t, std::vector<const ImageResult*>> bySize;
                for (const ImageResult& image : random) bySize[int64_t(image.height) * image.width].push_back(&image);
                std::ostringstream size;
                size << "# megapixels, then the mean of the minimum times of the programs and the floor (ms)\n";
                for (const auto& [pixels, group] : bySize) {
                    size << number(double(pixels) / 1e6);
                    for (int k = 0; k <= kPrograms; ++k) {
                        std::vector<double> times;
                        for (const ImageResult* image : group) {
                            const double t = k < kPrograms ? image->best[size_t(k)] : image->floor > 0 ? image->floor : NAN;
                            if (!std::isnan(t)) times.push_back(t);
                        }
                        size << " " << number(mean_of(times));
                    }
                    size << "\n";
                }
                writeFile(out + "artificial_size.dat", size.str());
                gp += lineChart(out, "artificial_size", "Random images: time against size (mean over the densities)",
                                "megapixels", true, floor);
            }
        }
        if (charts) {
            gp += barChart(out, set, floor);
            md << "\n![" << set.title << ": mean time per program](" << set.key << ".png)\n";
            if (set.key == "artificial")
                md << "\n![Time against density](artificial_density.png)\n"
                   << "\n![Time against size](artificial_size.png)\n";
        }
        const std::string picture = set.key == "documents" ? "document.png" : "random.png";
        if (std::filesystem::exists(out + picture))
            md << "\n![" << (set.key == "documents" ? "A document page" : "A random image")
               << ", one colour per component](" << picture << ")\n";
    }
    writeFile(out + "report.md", md.str());
    if (charts) {
        writeFile(out + "charts.gp", gp);
        runGnuplot(out + "charts.gp");
    }
    std::fputs(md.str().c_str(), stdout);
    return 0;
}
