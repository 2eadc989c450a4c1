/*
 * Feeds stored files and short handwritten inputs to checkPicture and checkLabelImage, expecting
 * an empty string each time. That result covers both a consistent decoding and a one-line refusal,
 * so a folder may mix good and broken files. FUZZ_DIR has to be defined by the build.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/tool_checks.h"

namespace fs = std::filesystem;

namespace {

using Check = std::string (*)(const uint8_t*, size_t);

// Every file of a folder through a check; the number of files checked.
size_t checkFolder(const fs::path& folder, Check check) {
    size_t checked = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().filename() == "README") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        // EXPECT rather than ASSERT, so one failing file is reported by path and the rest are
        // still checked.
        EXPECT_EQ(check(bytes.data(), bytes.size()), "") << entry.path();
        ++checked;
    }
    return checked;
}

const fs::path kFuzzDir = FUZZ_DIR;

// The seeds, and the inputs once found to break the decoders, kept so they stay fixed.
TEST(PictureFuzzRegressions, EverySeedAndFoundInputPasses) {
    // The minimum counts keep an empty folder from passing unnoticed; here at least six seeds are
    // needed.
    EXPECT_GT(checkFolder(kFuzzDir / "picture_seeds", checkPicture), 5u);
    EXPECT_GT(checkFolder(kFuzzDir / "picture_regressions", checkPicture), 0u);
}

TEST(LabelImageFuzzRegressions, EverySeedAndFoundInputPasses) {
    EXPECT_GT(checkFolder(kFuzzDir / "label_image_seeds", checkLabelImage), 3u);
    EXPECT_GT(checkFolder(kFuzzDir / "label_image_regressions", checkLabelImage), 0u);
}

// The checks see what they are there to see.
TEST(ToolFuzzChecks, PassGoodFilesAndOneLineRefusals) {
    const std::string plain = "P2 3 1 255\n0 128 255\n";
    EXPECT_EQ(checkPicture(reinterpret_cast<const uint8_t*>(plain.data()), plain.size()), "");
    const std::string labels = "P2\n3 1\n2\n0 7 2147483647\n";
    EXPECT_EQ(checkLabelImage(reinterpret_cast<const uint8_t*>(labels.data()), labels.size()), "");
    // The P5 header claims 1048576 * 2048 = 2147483648 pixels, far over checkPicture's limit of
    // 4194304, with no pixel data behind it.
    for (const std::string junk : {"", "P", "P5 1048576 2048 255\n", "GIF89a", "\x89PNG\r\n\x1a\n"})
        EXPECT_EQ(checkPicture(reinterpret_cast<const uint8_t*>(junk.data()), junk.size()), "") << junk;
    // 65536 * 32768 is 2147483648, one more than an int32 can hold; the last input has a negative
    // label.
    for (const std::string junk : {"", "P2", "P2\n65536 32768\n1\n0 0 1\n", "P2 2 1 1\n0 -1\n"})
        EXPECT_EQ(checkLabelImage(reinterpret_cast<const uint8_t*>(junk.data()), junk.size()), "") << junk;
}

}  // namespace
