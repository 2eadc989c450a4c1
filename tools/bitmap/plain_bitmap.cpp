#include "tools/bitmap/plain_bitmap.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

bool writeTo(FILE* file, const Bitmap& image, const std::string& comment) {
    std::string header = "P1\n";
    if (!comment.empty()) header += "# " + comment + "\n";
    header += std::to_string(image.width) + " " + std::to_string(image.height) + "\n";
    bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();

    // Rows are turned into text a band at a time, so a large image costs
    // one buffer of a few megabytes and a handful of writes.
    const size_t lineLength = size_t(image.width) + 1;
    const size_t bandRows = std::max<size_t>(1, (size_t(4) << 20) / lineLength);
    std::vector<char> text(bandRows * lineLength);
    for (int32_t top = 0; ok && top < image.height; top += int32_t(bandRows)) {
        const int32_t rows = std::min<int32_t>(int32_t(bandRows), image.height - top);
        char* out = text.data();
        for (int32_t row = top; row < top + rows; ++row) {
            const uint8_t* in = &image.pixels[size_t(row) * size_t(image.width)];
            for (int32_t col = 0; col < image.width; ++col) *out++ = char('0' + (in[col] != 0));
            *out++ = '\n';
        }
        const size_t bytes = size_t(out - text.data());
        ok = std::fwrite(text.data(), 1, bytes, file) == bytes;
    }
    return ok;
}

}  // namespace

bool write_plain_bitmap(const std::string& path, const Bitmap& image, const std::string& comment, std::string* error,
                        const std::vector<FileId>& inputs) {
    OutputFile output(path, inputs, OutputFile::Inputs::replaced);
    // A failed write shows in the stream's error state, which commit reports.
    const bool ok = output.open() && (writeTo(output.stream(), image, comment), output.commit());
    if (!ok && error) *error = output.error();
    return ok;
}
