/*
 * Runs the fuzz checks as ordinary GoogleTest cases. Stored inputs are read byte for byte from two
 * folders and passed to checkInput, where an empty string means no problem. Hand-written strings
 * pin down plainRead, the decoder used there as the yardstick, and confirm that checkInput covers
 * the routines listed in kRoutines. The file count returned by checkFolder keeps a folder case
 * from passing with nothing to check.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "labeller/routines.h"
#include "tests/fuzz/check.h"
#include "tests/fuzz/plain_reader.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every file of a folder through the fuzz checks; the number of files checked.
size_t checkFolder(const fs::path& folder) {
    size_t checked = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().filename() == "README") continue;
        const std::vector<uint8_t> bytes = bytesOf(entry.path());
        // EXPECT rather than ASSERT lets the loop go on after a failure, so one run names all the
        // failing files.
        EXPECT_EQ(checkInput(bytes.data(), bytes.size()), "") << entry.path();
        ++checked;
    }
    return checked;
}

const fs::path kFuzzDir = FUZZ_DIR;

// The inputs the fuzzer found problems with, kept so they stay fixed.
TEST(FuzzRegressions, EveryFoundInputPasses) { EXPECT_GT(checkFolder(kFuzzDir / "regressions"), 0u); }

// The seed corpus holds accepted and refused files of every header form.
TEST(FuzzRegressions, EverySeedPasses) { EXPECT_GT(checkFolder(kFuzzDir / "seeds"), 20u); }

// The plain decoding that the reader is compared with, on known files.
TEST(PlainReader, DecodesKnownFiles) {
    const std::string text = "P1\n# c\r\n7 6\r\n1111111 1111111 1110111 1111011 1111111 1111111\n";
    const PlainImage image = plainRead(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    ASSERT_TRUE(image.ok);
    EXPECT_EQ(image.width, 7);
    EXPECT_EQ(image.height, 6);
    // Ones are counted as the raster is read, before the frame is cleared: 42 pixels less two
    // zeros give 40, though only four stay set.
    EXPECT_EQ(image.ones, 40);
    // In a 7 x 6 image the frame leaves rows 2 and 3, columns 2 to 4: 1110111 keeps 1 0 1 there
    // and 1111011 keeps 1 1 0.
    std::vector<int32_t> pixels(42, 0);
    pixels[2 * 7 + 2] = pixels[2 * 7 + 4] = pixels[3 * 7 + 2] = pixels[3 * 7 + 3] = 1;
    EXPECT_EQ(image.pixels, pixels);

    // A comment runs to its line end: the "2 2" past its 9999th character is comment.
    const std::string longComment = "P1\n#" + std::string(9998, 'x') + "2 2\n5 5\n" + std::string(25, '1');
    const PlainImage whole = plainRead(reinterpret_cast<const uint8_t*>(longComment.data()), longComment.size());
    ASSERT_TRUE(whole.ok);
    EXPECT_EQ(whole.width, 5);
    EXPECT_EQ(whole.height, 5);
    EXPECT_EQ(whole.ones, 25);

    // In order: no line at all; no size line; a blank line taken as the size line; 4 of 81 pixels;
    // a width below 2; 46341 squared, 2147488281, just over INT32_MAX; a height one past int32; a
    // NUL that cuts the first line to "P", so the zeros are read as the size line. The last needs
    // its explicit length, since a plain literal would end at the NUL.
    const std::vector<std::string> refused = {"",
                                              "P1\n",
                                              "P1\n\n3 3\n000000000",
                                              "P1 9 9\n0101",
                                              "P1 1 5\n11111",
                                              "P1 46341 46341\n0",
                                              "P1 5 2147483648\n",
                                              std::string("P\0 5 5\n", 7) + std::string(25, '0')};
    for (const std::string& content : refused)
        EXPECT_FALSE(plainRead(reinterpret_cast<const uint8_t*>(content.data()), content.size()).ok) << content;
}

TEST(FuzzChecks, AcceptedImageGoesThroughEveryRoutine) {
    const std::string image = "P1 7 6\n1111111 1111111 1110111 1111011 1111111 1111111\n";
    EXPECT_EQ(checkInput(reinterpret_cast<const uint8_t*>(image.data()), image.size()), "");
    std::vector<std::string> programs;
    for (const RoutineEntry& routine : kRoutines) programs.emplace_back(routine.name);
    EXPECT_EQ(programs.size(), kProgramCount);
    // Vector equality also fixes the order, so checkedRoutines must follow kRoutines entry by
    // entry.
    EXPECT_EQ(checkedRoutines(), programs);
}

TEST(FuzzChecks, RefusedFilesPass) {
    // 65536 x 65536 is 2^32, which would wrap to 0 if multiplied in 32 bits.
    for (const std::string content : {"", "P1\n", "P1 9 9\n0101", "P1 65536 65536\n0", "P1 -3 5\n"})
        EXPECT_EQ(checkInput(reinterpret_cast<const uint8_t*>(content.data()), content.size()), "") << content;
}

}  // namespace
