#include "labeller/write_labels.h"

#include <cstdint>
#include <cstring>

#include "image/image.h"

namespace {

constexpr size_t kCell = 12;  // "-2147483648 ", the longest cell

// Puts value as "%4d " would print it into cell, without the cost of a
// format parse per pixel: right-aligned in four characters, in full when
// longer, then a blank. Returns the cell's length.
size_t formatLabel(char (&cell)[kCell], int32_t value) {
    char digits[kCell];
    size_t count = 0;
    // Negated in unsigned arithmetic so INT32_MIN has a magnitude too.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0) digits[count++] = '-';
    size_t at = 0;
    for (size_t pad = count; pad < 4; ++pad) cell[at++] = ' ';
    while (count) cell[at++] = digits[--count];
    cell[at++] = ' ';
    return at;
}

// Rows go out through a buffer of fixed size; each cell is put in only
// when its whole length fits, so no label of any length runs past it.
class Output {
public:
    explicit Output(FILE* stream) : stream_(stream) {}
    ~Output() { flush(); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void put(const char* text, size_t length) {
        if (length > sizeof buffer_ - used_) flush();
        std::memcpy(buffer_ + used_, text, length);
        used_ += length;
    }
    void flush() {
        if (used_) std::fwrite(buffer_, 1, used_, stream_);
        used_ = 0;
    }

private:
    FILE* stream_;
    char buffer_[size_t{1} << 16];
    size_t used_ = 0;
};

}  // namespace

void write_labels(FILE* stream) {
    std::fwrite("P2\n", 1, 3, stream);
    std::fprintf(stream, "%d %d\n", width, height);
    std::fprintf(stream, "%d\n", lastLabel);
    if (height <= 0) return;

    const size_t cols = width > 0 ? static_cast<size_t>(width) : 0;
    Output out(stream);
    char cell[kCell];
    for (int32_t row = 0; row < height; ++row) {
        const int32_t* labels = imgOut[row];
        for (size_t col = 0; col < cols; ++col) out.put(cell, formatLabel(cell, labels[col]));
        out.put("\n", 1);
    }
}
