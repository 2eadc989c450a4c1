/*
 * Checks the text that write_labels produces for the label image: a P2 header with size and last
 * label, then one line per row with each label printed as "%4d " would. The helper loads the
 * globals imgOut, width, height and lastLabel, lets the writer fill a temporary file and reads it
 * back for comparison.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "image/image.h"
#include "labeller/write_labels.h"

namespace {

// Labels are given row after row and copied in one run from imgOut[0], which relies on the rows
// lying next to each other in memory. Zero rows still allocate one, so imgOut[0] exists.
std::string written(int32_t cols, int32_t rows, const std::vector<int32_t>& labels, int32_t last) {
    ImageMatrix saved = imgOut;
    imgOut = allocate_image(rows > 0 ? rows : 1, cols);
    std::copy(labels.begin(), labels.end(), imgOut[0]);
    width = cols;
    height = rows;
    lastLabel = last;
    FILE* file = std::tmpfile();
    write_labels(file);
    // The position after writing is the length of the text.
    std::string text(static_cast<size_t>(std::ftell(file)), '\0');
    std::rewind(file);
    EXPECT_EQ(std::fread(text.data(), 1, text.size(), file), text.size());
    std::fclose(file);
    free_image(imgOut);
    imgOut = saved;
    return text;
}

TEST(Writer, HeaderAndRows) {
    EXPECT_EQ(written(3, 2, {0, 1, 0, 2, 2, 0}, 2), "P2\n3 2\n2\n   0    1    0 \n   2    2    0 \n");
}

TEST(Writer, LabelsOfEveryWidthStaySeparated) {
    EXPECT_EQ(written(4, 1, {7, 4321, 54321, 1234567}, 1234567), "P2\n4 1\n1234567\n   7 4321 54321 1234567 \n");
    // The third header line is lastLabel as set, here 0, not the largest label present.
    EXPECT_EQ(written(3, 1, {-5, -1234, 2147483647}, 0), "P2\n3 1\n0\n  -5 -1234 2147483647 \n");
}

TEST(Writer, EmptyShapes) {
    // Without columns each row is still a bare line feed; without rows nothing follows the header.
    EXPECT_EQ(written(0, 3, {}, 0), "P2\n0 3\n0\n\n\n\n");
    EXPECT_EQ(written(4, 0, {}, 0), "P2\n4 0\n0\n");
}

// Every label formats exactly as "%4d " would print it.
TEST(Writer, MatchesPrintfOnBoundaries) {
    for (int32_t value : {0, 9, 10, 99, 100, 999, 1000, 9999, 10000, 99999, 100000, -1, -999, -1000, INT32_MIN}) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "%4d \n", value);
        EXPECT_EQ(written(1, 1, {value}, 1), std::string("P2\n1 1\n1\n") + expected) << value;
    }
}

// Wide rows of labels of every length, 5 to 11 characters among them, across
// the writer's buffer: every cell as "%4d " prints it.
TEST(Writer, LongLabelsOnWideRows) {
    const int32_t cols = 70001, rows = 3;
    std::vector<int32_t> labels(size_t(cols) * rows);
    const int32_t samples[] = {0, 7, 99999, 100000, 123456789, 2147483647, -2147483647 - 1, -42, 1234567890};
    uint32_t mix = 1;
    for (int32_t& label : labels) {
        // Unsigned arithmetic wraps, so the sequence is the same in every run. The upper bits are
        // used because the low bits of such a generator repeat quickly.
        mix = mix * 1103515245u + 12345u;
        label = samples[(mix >> 16) % std::size(samples)];
    }
    std::string expected = "P2\n70001 3\n2147483647\n";
    for (int32_t row = 0; row < rows; ++row) {
        for (int32_t col = 0; col < cols; ++col) {
            char cell[16];
            std::snprintf(cell, sizeof cell, "%4d ", labels[size_t(row) * cols + size_t(col)]);
            expected += cell;
        }
        expected += '\n';
    }
    // A plain truth check, so a failure does not print two texts of over a megabyte.
    EXPECT_TRUE(written(cols, rows, labels, 2147483647) == expected);
}

}  // namespace
