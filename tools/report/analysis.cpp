#include "tools/report/analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string baseName(const std::string& name) {
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::vector<ImageResult> chosen(const std::vector<ImageResult>& images, const std::vector<size_t>* members) {
    std::vector<ImageResult> some;
    some.reserve(members->size());
    for (const size_t i : *members) some.push_back(images[i]);
    return some;
}

}  // namespace

bool is_random_image(const ImageResult& image, const std::vector<ImageResult>& all) {
    const bool anyNamed = std::any_of(all.begin(), all.end(), [](const ImageResult& i) { return !i.name.empty(); });
    if (!anyNamed) return true;
    return baseName(image.name).rfind("random_", 0) == 0;
}

SubsetFigures subset_figures(const std::vector<ImageResult>& images, const std::vector<size_t>* members,
                             const std::vector<std::string>& programs, int reference) {
    SubsetFigures figures;
    if (members) figures.members = *members;
    else
        for (size_t i = 0; i < images.size(); ++i) figures.members.push_back(i);
    const std::vector<ImageResult> copied = members ? chosen(images, members) : std::vector<ImageResult>{};
    const std::vector<ImageResult>& some = members ? copied : images;
    figures.columns.resize(programs.size());
    for (size_t k = 0; k < programs.size(); ++k) {
        ColumnFigures& column = figures.columns[k];
        column.summary = summarise_program(some, k);
        if (reference < 0) column.ratio.value = column.ratio.low = column.ratio.high = kNaN;
        else column.ratio = block_ratio(images, &figures.members, k, size_t(reference), programs[k]);
    }
    figures.floor = summarise_floor(some);
    return figures;
}

std::vector<SizeFigures> size_figures(const std::vector<ImageResult>& images, const std::vector<size_t>* members,
                                      size_t programs) {
    std::map<std::pair<int64_t, int32_t>, std::vector<size_t>> bySize;  // pixels, width
    const auto add = [&](size_t i) {
        if (images[i].pixels() > 0) bySize[{images[i].pixels(), images[i].width}].push_back(i);
    };
    if (members)
        for (const size_t i : *members) add(i);
    else
        for (size_t i = 0; i < images.size(); ++i) add(i);
    std::vector<SizeFigures> sizes;
    for (const auto& [key, group] : bySize) {
        SizeFigures size;
        size.width = images[group.front()].width;
        size.height = images[group.front()].height;
        size.pixels = key.first;
        size.members = group;
        for (size_t k = 0; k < programs; ++k) {
            std::vector<double> times;
            for (const size_t i : group)
                if (!std::isnan(images[i].runs[k].best)) times.push_back(images[i].runs[k].best);
            size.means.push_back(mean_of(times));
        }
        std::vector<double> floors;
        for (const size_t i : group)
            if (images[i].floor > 0) floors.push_back(images[i].floor);
        size.floorMean = mean_of(floors);
        sizes.push_back(size);
    }
    return sizes;
}

LoadFigures load_figures(const std::vector<double>& loads) {
    LoadFigures figures;
    if (loads.empty()) return figures;
    std::vector<double> sorted = loads;
    std::sort(sorted.begin(), sorted.end());
    figures.passes = sorted.size();
    figures.low = sorted.front();
    figures.median = quantile_of_sorted(sorted, 0.5);
    figures.high = sorted.back();
    return figures;
}

SetAnalysis analyse_set(const DataSet& set) {
    SetAnalysis analysis;
    analysis.passLoads = load_figures(set.passLoads);
    analysis.all.floor = summarise_floor(set.images);
    analysis.medianSpread = median_spread(set.images);
    analysis.noisy = !std::isnan(analysis.medianSpread) && analysis.medianSpread > kNoisySpread;
    if (!set.present) return analysis;
    analysis.present = true;
    analysis.verdicts = set_verdicts(set.images, set.programs, set.reference);
    // The whole set's ratios are the verdicts' own, not drawn again.
    analysis.all.columns.resize(set.programs.size());
    for (size_t i = 0; i < set.images.size(); ++i) analysis.all.members.push_back(i);
    for (size_t k = 0; k < set.programs.size(); ++k) {
        ColumnFigures& column = analysis.all.columns[k];
        column.summary = summarise_program(set.images, k);
        if (set.reference < 0) column.ratio.value = column.ratio.low = column.ratio.high = kNaN;
        else if (int(k) == set.reference)
            column.ratio = block_ratio(set.images, nullptr, k, k, set.programs[k]);
        else
            for (const ProgramVerdict& v : analysis.verdicts.programs)
                if (v.program == k) column.ratio = v.estimate;
    }

    if (set.key == "artificial") {
        std::vector<size_t> others;
        for (size_t i = 0; i < set.images.size(); ++i)
            (is_random_image(set.images[i], set.images) ? analysis.random : others).push_back(i);
        if (!analysis.random.empty()) {
            analysis.randomBySize = size_figures(set.images, &analysis.random, set.programs.size());
            if (!others.empty()) {
                analysis.withOthers = true;
                analysis.others = subset_figures(set.images, &others, set.programs, set.reference);
            }
        }
    }
    return analysis;
}

std::vector<SetAnalysis> analyse(const std::vector<DataSet>& sets) {
    std::vector<SetAnalysis> analyses;
    for (const DataSet& set : sets) analyses.push_back(analyse_set(set));
    return analyses;
}
