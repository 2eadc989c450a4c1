/*
 * Turns a plain grey map of labels into an RGB picture in which labels near each other get
 * different colours as far as the palette allows. The text is parsed into a LabelImage, whose
 * labels can be renumbered without gaps; pairs of labels within a radius are collected, each label
 * is given a palette index, and a window of the image is painted. Label 0 is background
 * throughout. Renumbering changes the image in place, so it has to come before the pairs are
 * collected, and pairs, colours and image must use the same numbering.
 */
#include "tools/colourise/colourise.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Reads a header number, skipping white space and '#' comments.
bool headerNumber(const char*& at, const char* end, int64_t& value) {
    // White space and comments may alternate, so after a comment the search starts over; it ends
    // at the first character that belongs to neither.
    for (;;) {
        while (at < end && isSpace(*at)) ++at;
        if (at < end && *at == '#') {
            while (at < end && *at != '\n') ++at;
            continue;
        }
        break;
    }
    if (at >= end || *at < '0' || *at > '9') return false;
    value = 0;
    while (at < end && *at >= '0' && *at <= '9') {
        value = value * 10 + (*at++ - '0');
        // Checked after each digit, so the value stays far below the range of int64_t however many
        // digits follow.
        if (value > (int64_t(1) << 40)) return false;
    }
    return true;
}

}  // namespace

namespace {

// Walks `count` labels from `at`, each a non-negative decimal number after
// white space, into `labels` when it is given; the reason when they are not
// all there or one is not a label.
std::string scanLabels(const char*& at, const char* end, size_t total, int32_t* labels) {
    // Counts the labels read and is also the index of the next one. Only white space is skipped
    // here, so a '#' among the labels is reported as a bad label, and text after the last expected
    // label is not looked at.
    size_t count = 0;
    while (count < total) {
        while (at < end && isSpace(*at)) ++at;
        if (at >= end) break;
        if (*at < '0' || *at > '9')
            return "bad label at pixel " + std::to_string(count) + ": '" + std::string(1, *at) + "'";
        int64_t value = 0;
        while (at < end && *at >= '0' && *at <= '9') {
            value = value * 10 + (*at++ - '0');
            // The check follows each digit, before the next multiplication, so a long run of
            // digits cannot overflow int64_t.
            if (value > INT32_MAX) return "label too large at pixel " + std::to_string(count);
        }
        if (labels) labels[count] = int32_t(value);
        ++count;
    }
    if (count < total)
        return "truncated: " + std::to_string(total) + " labels expected, " + std::to_string(count) + " found";
    return {};
}

}  // namespace

// The image may be partly filled when this returns false, so its contents count only on success.
bool parse_label_image(const char* at, const char* end, LabelImage& image, std::string& error) {
    if (end - at < 2 || at[0] != 'P' || at[1] != '2') {
        error = "not a plain grey map (no P2 magic word)";
        return false;
    }
    at += 2;
    int64_t w, h, last;
    if (!headerNumber(at, end, w) || !headerNumber(at, end, h) || !headerNumber(at, end, last)) {
        error = "malformed header: width, height and largest label expected";
        return false;
    }
    // Both sides are limited before they are multiplied, which keeps the product within 2^62 and
    // so within int64_t.
    if (w < 1 || h < 1 || w > (int64_t(1) << 31) || h > (int64_t(1) << 31) || w * h > (int64_t(1) << 31)) {
        error = "unsupported size " + std::to_string(w) + " x " + std::to_string(h);
        return false;
    }
    const size_t total = size_t(w * h);
    // Every label takes a digit and all but the last a separator: a file too
    // short for its size is refused before room is made for the labels.
    if (size_t(end - at) < 2 * total - 1) {
        // The scan without a buffer is run only for its reason. A 2 x 2 image needs at least 7
        // characters; "1 2 3" has 5 and gives "truncated: 4 labels expected, 3 found".
        error = scanLabels(at, end, total, nullptr);
        return false;
    }
    image.width = int32_t(w);
    image.height = int32_t(h);
    image.lastLabel = last;
    image.labels.assign(total, 0);
    error = scanLabels(at, end, total, image.labels.data());
    return error.empty();
}

bool read_label_image(const std::string& path, LabelImage& image, std::string& error) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    std::string text;
    char chunk[1 << 16];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) text.append(chunk, got);
    // fread returns 0 both at the end of the file and on an error, so the two are told apart here
    // before the text is parsed.
    if (std::ferror(file.get())) {
        error = std::strerror(errno);
        return false;
    }
    return parse_label_image(text.data(), text.data() + text.size(), image, error);
}

// Renumbers the labels in use as 1 to n, keeping their order, and returns their old numbers: entry
// k - 1 is what label k was called. Labels 0, 5, 9, 5 become 0, 1, 2, 1 and the result is {5, 9}.
// Labels must not be negative, as the removal of 0 looks only at the front of the sorted list.
std::vector<int32_t> compact_labels(LabelImage& image) {
    std::vector<int32_t> present(image.labels);
    std::sort(present.begin(), present.end());
    present.erase(std::unique(present.begin(), present.end()), present.end());
    if (!present.empty() && present.front() == 0) present.erase(present.begin());
    // Labels 1 to n, as a labeller writes them, are their own numbers already.
    if (present.empty() || present.back() == int32_t(present.size())) return present;
    for (int32_t& label : image.labels)
        if (label != 0) label = int32_t(std::lower_bound(present.begin(), present.end(), label) - present.begin()) + 1;
    return present;
}

const std::vector<Rgb>& palette() {
    // Sixteen saturated or light colours that stay apart from each other and
    // from the black background.
    static const std::vector<Rgb> colours = {
        {230, 25, 75},  {60, 180, 75},   {255, 225, 25},  {0, 130, 200},   {245, 130, 48}, {145, 30, 180},
        {70, 240, 240}, {240, 50, 230},  {210, 245, 60},  {250, 190, 212}, {0, 128, 128},  {220, 190, 255},
        {170, 110, 40}, {255, 250, 200}, {255, 255, 255}, {170, 255, 195},
    };
    return colours;
}

// Returns each pair of different labels that have pixels at most radius rows and radius columns
// apart, once, lower label first and in ascending order.
std::vector<std::pair<int32_t, int32_t>> neighbour_pairs(const LabelImage& image, int32_t radius) {
    std::vector<uint64_t> keys;
    // Repeated pairs pile up along every shared border, so the list is sorted and stripped of
    // duplicates now and then to bound its memory.
    auto compact = [&] {
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    };
    size_t compactAt = size_t(1) << 22;
    const int32_t w = image.width, h = image.height;
    std::vector<int32_t> seen;
    for (int32_t row = 0; row < h; ++row) {
        const int32_t* line = &image.labels[size_t(row) * size_t(w)];
        int32_t previous = 0;
        std::vector<int32_t> previousSeen;
        for (int32_t col = 0; col < w; ++col) {
            const int32_t a = line[col];
            if (a == 0) {
                previous = 0;
                continue;
            }
            // The window ahead of this pixel: the rest of this row within the
            // radius, and the rows below it; pairs behind it were found from
            // the other pixel.
            seen.clear();
            for (int32_t dr = 0; dr <= radius && row + dr < h; ++dr) {
                const int32_t* other = &image.labels[size_t(row + dr) * size_t(w)];
                // With radius 1, the pixel at row 2, column 5 looks at column 6 of its own row and
                // at columns 4 to 6 of row 3. The reach to the left in lower rows is needed,
                // because those pixels do not look back up.
                const int32_t from = dr == 0 ? col + 1 : std::max(0, col - radius);
                const int32_t to = std::min(w - 1, col + radius);
                for (int32_t c = from; c <= to; ++c) {
                    const int32_t b = other[c];
                    if (b != 0 && b != a) seen.push_back(b);
                }
            }
            if (seen.empty()) {
                previous = 0;
                continue;
            }
            std::sort(seen.begin(), seen.end());
            seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
            // A run of one label mostly sees the same neighbours again.
            if (a == previous && seen == previousSeen) continue;
            // Skipping a repeated set above loses nothing, since its pairs were already added at
            // the earlier pixel of that label.
            for (int32_t b : seen) {
                // The lower label goes into the high half, so 7 and 3 give the same key as 3 and
                // 7, and sorting the keys sorts the pairs by lower and then higher label.
                const auto lo = uint64_t(uint32_t(std::min(a, b))), hi = uint64_t(uint32_t(std::max(a, b)));
                keys.push_back(lo << 32 | hi);
            }
            previous = a;
            previousSeen = seen;
            if (keys.size() >= compactAt) {
                compact();
                // When most keys are distinct, compacting frees little. Doubling the limit then
                // keeps the sort from running again after nearly every pixel.
                compactAt = std::max(compactAt, keys.size() * 2);
            }
        }
    }
    compact();
    std::vector<std::pair<int32_t, int32_t>> pairs;
    pairs.reserve(keys.size());
    for (uint64_t key : keys) pairs.emplace_back(int32_t(key >> 32), int32_t(key & 0xffffffffu));
    return pairs;
}

// Labels that were not renumbered are their own numbers, so the list is simply 1 to maxLabel; a
// maxLabel of 0 or less leaves only the background entry.
std::vector<uint16_t> assign_colours(int32_t maxLabel, const std::vector<std::pair<int32_t, int32_t>>& pairs) {
    std::vector<int32_t> numbers(size_t(std::max(maxLabel, 0)));
    for (size_t k = 0; k < numbers.size(); ++k) numbers[k] = int32_t(k + 1);
    return assign_colours(numbers, pairs);
}

// Colours labels greedily in ascending order. Each pair must have its lower label first, and no
// label may exceed numbers.size(). The result is indexed by label, with an unused entry for 0.
std::vector<uint16_t> assign_colours(const std::vector<int32_t>& numbers,
                                     const std::vector<std::pair<int32_t, int32_t>>& pairs) {
    const size_t labels = numbers.size() + 1;
    // Lower neighbours of every label, as compressed rows.
    std::vector<uint32_t> start(labels + 1, 0);
    // Counts are stored one place further on, so that the running sum turns them into row starts.
    // Pairs (1,2), (1,3), (2,3) give start = 0, 0, 0, 1, 3: label 2 owns lower[0], label 3 owns
    // lower[1] and lower[2].
    for (const auto& [a, b] : pairs) ++start[size_t(b) + 1];
    for (size_t k = 1; k <= labels; ++k) start[k] += start[k - 1];
    std::vector<int32_t> lower(pairs.size());
    // A copy of the row starts serves as write positions, because start itself is still needed to
    // read the rows.
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (const auto& [a, b] : pairs) lower[fill[size_t(b)]++] = a;

    const size_t n = palette().size();
    std::vector<uint16_t> colour(labels, 0);
    std::vector<uint32_t> uses(n);
    for (size_t label = 1; label < labels; ++label) {
        std::fill(uses.begin(), uses.end(), 0);
        // Lower neighbours have their final colour by now, and higher ones will take this label
        // into account in their own turn.
        for (uint32_t k = start[label]; k < start[label + 1]; ++k) ++uses[colour[size_t(lower[k])]];
        // Knuth's multiplicative hash spreads consecutive labels over the palette.
        const size_t first = size_t((uint32_t(numbers[label - 1]) * 2654435761u) >> 16) % n;
        // The hash uses the old number, so renumbering does not move a label's starting colour:
        // number 1 starts at index 7, number 2 at index 14.
        size_t best = first;
        for (size_t step = 0; step < n; ++step) {
            const size_t candidate = (first + step) % n;
            // Matters when no colour is free: the least used one wins, and on a tie the one met
            // first. A start at 14 with 14 and 15 taken wraps round to 0.
            if (uses[candidate] < uses[best]) best = candidate;
            if (uses[candidate] == 0) {
                best = candidate;
                break;
            }
        }
        colour[label] = uint16_t(best);
    }
    return colour;
}

// Paints the w by h window whose top left corner is (x, y), three bytes per pixel, row by row. The
// window must lie inside the image, and colours needs an entry for each label in it.
std::vector<uint8_t> render(const LabelImage& image, const std::vector<uint16_t>& colours, int32_t x, int32_t y,
                            int32_t w, int32_t h) {
    // The zero fill is the black background, so pixels with label 0 can be skipped below.
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3, 0);
    const auto& colourTable = palette();
    for (int32_t row = 0; row < h; ++row)
        for (int32_t col = 0; col < w; ++col) {
            const int32_t label = image.labels[size_t(y + row) * size_t(image.width) + size_t(x + col)];
            if (label == 0) continue;
            const Rgb& c = colourTable[colours[size_t(label)]];
            std::copy(c.begin(), c.end(), &rgb[(size_t(row) * size_t(w) + size_t(col)) * 3]);
        }
    return rgb;
}
