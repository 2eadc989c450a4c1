#include "labeller/write_labels.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "image/image.h"

namespace {

// Appends value as "%4d " would print it, without the cost of a format parse
// per pixel: right-aligned in four characters, in full when longer, then a blank.
char* putLabel(char* out, int32_t value) {
    if (value >= 0 && value <= 9999) {
        char cell[5] = {' ', ' ', ' ', ' ', ' '};
        int at = 3;
        do {
            cell[at--] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value);
        std::memcpy(out, cell, 5);
        return out + 5;
    }
    return out + std::snprintf(out, 16, "%4d ", static_cast<int>(value));
}

}  // namespace

void write_labels(FILE* stream) {
    std::fwrite("P2\n", 1, 3, stream);
    std::fprintf(stream, "%d %d\n", width, height);
    std::fprintf(stream, "%d\n", lastLabel);
    if (height <= 0) return;

    const size_t cols = width > 0 ? static_cast<size_t>(width) : 0;
    std::vector<char> line(cols * 12 + 1);  // "-2147483648 " is the longest cell
    for (int32_t row = 0; row < height; ++row) {
        char* out = line.data();
        for (size_t col = 0; col < cols; ++col) out = putLabel(out, imgOut[row][col]);
        *out++ = '\n';
        std::fwrite(line.data(), 1, static_cast<size_t>(out - line.data()), stream);
    }
}
