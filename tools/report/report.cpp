#include "tools/report/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numeric>

#include "common/escape.h"
#include "programs/programs.h"
#include "tools/report/verdict.h"

std::string format_ms(double value) {
    if (std::isnan(value)) return "–";
    char text[64];
    if (std::fabs(value) >= kMaxPlausibleMs) {
        std::snprintf(text, sizeof text, "%.3e", value);
    } else if (value != 0 && std::fabs(value) < 0.1) {
        // Three significant digits: the decimals follow the exponent after
        // rounding, so 0.09996 gives 0.100 and not 0.1000.
        std::snprintf(text, sizeof text, "%.2e", value);
        const int exponent = std::atoi(std::strchr(text, 'e') + 1);
        std::snprintf(text, sizeof text, "%.*f", std::max(3, 2 - exponent), value);
    } else {
        std::snprintf(text, sizeof text, "%.3f", value);
    }
    return text;
}

std::string format_ratio(const Ratio& ratio) {
    if (std::isnan(ratio.value)) return "–";
    char text[128];
    if (std::isnan(ratio.low) || std::isnan(ratio.high)) {
        std::snprintf(text, sizeof text, "%.2f×", ratio.value);
        return text;
    }
    std::snprintf(text, sizeof text, "%.2f× (%.2f–%.2f)", ratio.value, ratio.low, ratio.high);
    return std::string(text) + (ratio.withinNoise() ? " within noise" : "");
}

std::string format_percent(double fraction) {
    if (std::isnan(fraction)) return "–";
    char text[64];
    std::snprintf(text, sizeof text, "%.1f%%", fraction * 100);
    return text;
}

std::string format_number(double value) {
    if (std::isnan(value)) return "NaN";
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string markdown_cell(std::string text) {
    for (char& c : text)
        if (c == '|' || c == '\n' || c == '\r') c = ' ';
    return markdown_text(text);
}

namespace {

std::string baseName(const std::string& name) {
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string ratioCell(const Ratio& ratio, size_t program, int reference) {
    if (int(program) == reference) return std::isnan(ratio.value) ? "–" : "1.00× (reference)";
    return format_ratio(ratio);
}

std::string plainRatio(const std::string& name, const Ratio& ratio) {
    char text[128];
    if (std::isnan(ratio.low) || std::isnan(ratio.high)) std::snprintf(text, sizeof text, " %.2f×", ratio.value);
    else std::snprintf(text, sizeof text, " %.2f× (%.2f–%.2f)", ratio.value, ratio.low, ratio.high);
    return name + text;
}

}  // namespace

bool is_random_image(const ImageResult& image, const std::vector<ImageResult>& all) {
    const bool anyNamed = std::any_of(all.begin(), all.end(), [](const ImageResult& i) { return !i.name.empty(); });
    if (!anyNamed) return true;
    return baseName(image.name).rfind("random_", 0) == 0;
}

std::vector<Ratio> set_ratios(const std::vector<ImageResult>& images, const std::vector<std::string>& programs,
                              int reference) {
    std::vector<Ratio> ratios(programs.size());
    for (size_t k = 0; k < programs.size(); ++k) {
        if (reference < 0) {
            ratios[k].value = ratios[k].low = ratios[k].high = std::nan("");
            continue;
        }
        const Estimate estimate = block_ratio(images, nullptr, k, size_t(reference), programs[k]);
        ratios[k].value = estimate.value;
        ratios[k].low = estimate.low;
        ratios[k].high = estimate.high;
        ratios[k].images = estimate.images;
    }
    return ratios;
}

std::string summary_table(const std::vector<ImageResult>& images, const std::vector<std::string>& programs,
                          int reference, bool withFloor) {
    const size_t count = programs.size();
    std::vector<ProgramSummary> summaries(count);
    for (size_t k = 0; k < count; ++k) summaries[k] = summarise_program(images, k);
    const std::vector<Ratio> ratios = set_ratios(images, programs, reference);
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const double ma = summaries[a].mean, mb = summaries[b].mean;
        if (std::isnan(ma) || std::isnan(mb)) return !std::isnan(ma) && std::isnan(mb);
        return ma < mb;
    });

    std::string table = "| Program | Mean (ms) | Median (ms) | Speed vs " + std::string(kReferenceProgram) +
                        " (interval) | Spread | Failed runs | Images timed |\n"
                        "|---|---:|---:|---:|---:|---:|---:|\n";
    for (const size_t k : order) {
        const ProgramSummary& s = summaries[k];
        table += "| " + markdown_cell(programs[k]) + " | " + format_ms(s.mean) + " | " + format_ms(s.median) + " | " +
                 ratioCell(ratios[k], k, reference) + " | " + format_percent(s.spread) + " | " +
                 std::to_string(s.failedRuns) + " of " + std::to_string(s.runs) + " | " +
                 std::to_string(s.imagesTimed) + " of " + std::to_string(s.images) + " |\n";
    }
    if (withFloor) {
        const ProgramSummary s = summarise_floor(images);
        table += "| *memory copy (floor)* | " + format_ms(s.mean) + " | " + format_ms(s.median) + " | – | – | – | " +
                 std::to_string(s.imagesTimed) + " of " + std::to_string(s.images) + " |\n";
    }
    return table;
}

std::string ratio_sentence(const std::vector<ImageResult>& images, const std::vector<std::string>& programs,
                           int reference) {
    if (reference < 0) return "";
    const std::vector<Ratio> ratios = set_ratios(images, programs, reference);
    std::vector<size_t> order;
    for (size_t k = 0; k < programs.size(); ++k)
        if (int(k) != reference && !std::isnan(ratios[k].value)) order.push_back(k);
    if (order.empty()) return "";
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return ratios[a].value > ratios[b].value; });
    std::string faster, noise, slower, unknown;
    for (const size_t k : order) {
        const Ratio& r = ratios[k];
        std::string& list = std::isnan(r.low) || std::isnan(r.high) ? unknown
                            : r.withinNoise()                       ? noise
                            : r.low > 1                             ? faster
                                                                    : slower;
        list += (list.empty() ? "" : ", ") + plainRatio(markdown_text(programs[k]), r);
    }
    std::string text =
        "Against " + markdown_text(programs[size_t(reference)]) + " (intervals from a bootstrap over blocks of passes and images): ";
    std::string parts;
    if (!faster.empty()) parts += "faster: " + faster;
    if (!noise.empty()) parts += (parts.empty() ? "" : "; ") + ("within noise, no difference shown: " + noise);
    if (!slower.empty()) parts += (parts.empty() ? "" : "; ") + ("slower: " + slower);
    if (!unknown.empty())
        parts += (parts.empty() ? "" : "; ") + ("no interval (too few passes and images to resample): " + unknown);
    return text + parts + ".\n";
}

std::string size_table(const std::vector<ImageResult>& images, const std::vector<std::string>& programs,
                       bool withFloor) {
    std::map<std::pair<int64_t, int32_t>, std::vector<const ImageResult*>> bySize;  // pixels, width
    for (const ImageResult& image : images)
        if (image.pixels() > 0) bySize[{image.pixels(), image.width}].push_back(&image);
    std::string table = "| Size |";
    std::string rule = "|---|";
    for (const std::string& name : programs) {
        table.append(" ").append(markdown_cell(name)).append(" |");
        rule += "---:|";
    }
    if (withFloor) {
        table += " *floor* |";
        rule += "---:|";
    }
    table += "\n" + rule + "\n";
    for (const auto& [key, group] : bySize) {
        table += "| " + std::to_string(group.front()->width) + " × " + std::to_string(group.front()->height) + " |";
        for (size_t k = 0; k < programs.size(); ++k) {
            std::vector<double> times;
            for (const ImageResult* image : group)
                if (!std::isnan(image->runs[k].best)) times.push_back(image->runs[k].best);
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
