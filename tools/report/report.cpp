#include "tools/report/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>

std::string format_ms(double value) {
    if (std::isnan(value)) return "–";
    char text[64];
    // Three decimals, or three significant digits for very short times.
    std::snprintf(text, sizeof text, value != 0 && std::fabs(value) < 0.1 ? "%.3g" : "%.3f", value);
    return text;
}

namespace {

std::string formatRelative(double value) {
    if (std::isnan(value)) return "–";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f×", value);
    return text;
}

std::string baseName(const std::string& name) {
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

bool is_random_image(const ImageResult& image, const std::vector<ImageResult>& all) {
    const bool anyNamed = std::any_of(all.begin(), all.end(), [](const ImageResult& i) { return !i.name.empty(); });
    if (!anyNamed) return true;
    return baseName(image.name).rfind("random_", 0) == 0;
}

std::string summary_table(const std::vector<ImageResult>& images, bool withFloor) {
    std::array<ProgramSummary, kPrograms> summaries;
    for (int k = 0; k < kPrograms; ++k) summaries[size_t(k)] = summarise_program(images, k);
    std::array<int, kPrograms> order;
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const double ma = summaries[size_t(a)].mean, mb = summaries[size_t(b)].mean;
        if (std::isnan(ma) || std::isnan(mb)) return !std::isnan(ma) && std::isnan(mb);
        return ma < mb;
    });

    std::string table =
        "| Program | Mean (ms) | Median (ms) | Speed vs Tessal | Failed runs | Images timed |\n"
        "|---|---:|---:|---:|---:|---:|\n";
    for (int k : order) {
        const ProgramSummary& s = summaries[size_t(k)];
        table += "| " + std::string(kProgramNames[size_t(k)]) + " | " + format_ms(s.mean) + " | " +
                 format_ms(s.median) + " | " + formatRelative(s.relative) + " | " + std::to_string(s.failedRuns) +
                 " of " + std::to_string(s.runs) + " | " + std::to_string(s.imagesTimed) + " of " +
                 std::to_string(s.images) + " |\n";
    }
    if (withFloor) {
        const ProgramSummary s = summarise_floor(images);
        table += "| *memory copy (floor)* | " + format_ms(s.mean) + " | " + format_ms(s.median) + " | " +
                 formatRelative(s.relative) + " | – | " + std::to_string(s.imagesTimed) + " of " +
                 std::to_string(s.images) + " |\n";
    }
    return table;
}

std::string size_table(const std::vector<ImageResult>& images, bool withFloor) {
    std::map<std::pair<int64_t, int32_t>, std::vector<const ImageResult*>> bySize;  // pixels, width
    for (const ImageResult& image : images)
        bySize[{int64_t(image.height) * image.width, image.width}].push_back(&image);
    std::string table = "| Size |";
    std::string rule = "|---|";
    for (const char* name : kProgramNames) {
        table += std::string(" ") + name + " |";
        rule += "---:|";
    }
    if (withFloor) {
        table += " *floor* |";
        rule += "---:|";
    }
    table += "\n" + rule + "\n";
    for (const auto& [key, group] : bySize) {
        table += "| " + std::to_string(group.front()->width) + " × " + std::to_string(group.front()->height) + " |";
        for (int k = 0; k < kPrograms; ++k) {
            std::vector<double> times;
            for (const ImageResult* image : group)
                if (!std::isnan(image->best[size_t(k)])) times.push_back(image->best[size_t(k)]);
            table.append(" ").append(format_ms(mean_of(times))).append(" |");
        }
        if (withFloor) {
            std::vector<double> floors;
            for (const ImageResult* image : group)
                if (image->floor > 0) floors.push_back(image->floor);
            table.append(" ").append(format_ms(mean_of(floors))).append(" |");
        }
        table += "\n";
    }
    return table;
}
