#pragma once

// A second, deliberately plain decoder of the input bitmap format, written
// straight from the format's description and working on the file's bytes in
// memory. The fuzz checks compare the real reader with it.
//
// A header line runs up to and including its line feed, however long; it
// is seen as a C string, so its text ends early at a NUL byte.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PlainImage {
    bool ok = false;
    int32_t width = 0, height = 0, ones = 0;
    std::vector<int32_t> pixels;  // row-major, two-pixel frame already cleared
};

namespace plain {

inline bool space(unsigned char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

// "%d" on a C string, except that a value outside int32 is a failure.
inline bool number(const std::string& text, size_t& at, int32_t& value) {
    while (at < text.size() && space(static_cast<unsigned char>(text[at]))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
    long double magnitude = 0;  // far past any int32, never overflows for a header line
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) magnitude = magnitude * 10 + (text[at] - '0');
    const long double signedValue = negative ? -magnitude : magnitude;
    if (signedValue > INT32_MAX || signedValue < INT32_MIN) return false;
    value = static_cast<int32_t>(signedValue);
    return true;
}

}  // namespace plain

inline PlainImage plainRead(const uint8_t* data, size_t size) {
    size_t pos = 0;
    std::string line;  // the C string of the line just read
    auto nextLine = [&] {
        if (pos >= size) return false;
        const size_t start = pos;
        while (pos < size) {
            if (data[pos++] == '\n') break;
        }
        line.assign(reinterpret_cast<const char*>(data + start), pos - start);
        line.resize(line.find('\0') == std::string::npos ? line.size() : line.find('\0'));
        return true;
    };

    PlainImage image;
    if (!nextLine()) return image;
    std::string sizeText = line.substr(line.size() < 2 ? line.size() : 2);
    size_t word = 0;
    while (word < sizeText.size() && plain::space(static_cast<unsigned char>(sizeText[word]))) ++word;
    if (word == sizeText.size() || sizeText[word] == '#') {
        do {
            if (!nextLine()) return image;
        } while (!line.empty() && line[0] == '#');
        sizeText = line;
    }
    size_t at = 0;
    int32_t cols = 0, rows = 0;
    if (!plain::number(sizeText, at, cols) || !plain::number(sizeText, at, rows)) return image;
    if (cols < 2 || rows < 2 || int64_t{cols} * rows > INT32_MAX) return image;

    const size_t count = size_t(cols) * size_t(rows);
    image.pixels.reserve(std::min(count, size));  // never more than the file could fill
    for (; pos < size && image.pixels.size() < count; ++pos) {
        if (data[pos] == '0' || data[pos] == '1') {
            image.pixels.push_back(data[pos] - '0');
            image.ones += data[pos] - '0';
        }
    }
    if (image.pixels.size() < count) return {};
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c)
            if (r < 2 || c < 2 || r >= rows - 2 || c >= cols - 2)
                image.pixels[size_t(r) * size_t(cols) + size_t(c)] = 0;
    image.ok = true;
    image.width = cols;
    image.height = rows;
    return image;
}
