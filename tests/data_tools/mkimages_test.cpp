// The image generator: deterministic, the requested density, block
// structure, files the reader takes, and the set with its list.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/data_tools/test_dir.h"
#include "image/image.h"
#include "tests/support/process.h"
#include "image/generate.h"
#include "tools/bitmap/plain_bitmap.h"
#include "tests/support/files.h"

namespace {

std::string slurp(const std::string& path) { return read_file(path); }

std::string scratch(const std::string& name) { return testDir() + name; }

// Summing works as counting only because a pixel holds 0 or 1; with any other foreground value the
// density and object checks below would be off.
size_t ones(const Bitmap& image) {
    size_t count = 0;
    for (uint8_t pixel : image.pixels) count += pixel;
    return count;
}

TEST(Generator, SameSeedSameImageOtherSeedOtherImage) {
    // The arguments are width, height, density, grain and seed, so a and b repeat one call and c
    // changes the seed alone.
    const Bitmap a = generate_image(300, 200, 0.37, 1, 42);
    const Bitmap b = generate_image(300, 200, 0.37, 1, 42);
    const Bitmap c = generate_image(300, 200, 0.37, 1, 43);
    ASSERT_EQ(a.pixels.size(), 300u * 200u);
    EXPECT_EQ(a.width, 300);
    EXPECT_EQ(a.height, 200);
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_NE(a.pixels, c.pixels);
    // Another density or grain draws from another stream, not a shifted copy.
    EXPECT_NE(generate_image(300, 200, 0.5, 1, 42).pixels, generate_image(300, 200, 0.5, 2, 42).pixels);
}

TEST(Generator, SplitMix64GivesTheReferenceSequence) {
    // The published first outputs of SplitMix64 from state 0.
    SplitMix64 rng(0);
    // Each call advances the state, so the three expectations hold only in this order and on a
    // fresh generator.
    EXPECT_EQ(rng.next(), 0xe220a8397b1dcdafull);
    EXPECT_EQ(rng.next(), 0x6e789e6aa1b965f4ull);
    EXPECT_EQ(rng.next(), 0x06c45d188009454full);
}

// The field order matters: the cases below are brace-initialized by position, and the test unpacks
// them the same way.
struct DensityCase {
    double density;
    int32_t grain;
};

class GeneratorDensity : public ::testing::TestWithParam<DensityCase> {};

TEST_P(GeneratorDensity, WithinFiveStandardDeviations) {
    const auto [density, grain] = GetParam();
    // 512 is a multiple of each grain in the cases, so no block is cut at the border and the
    // number of draws is a whole number.
    const int32_t side = 512;
    const Bitmap image = generate_image(side, side, density, grain, 2024);
    // Blocks, not pixels, are the independent draws.
    const double draws = std::pow(double(side) / grain, 2);
    const double measured = double(ones(image)) / double(image.pixels.size());
    // This is the standard deviation of a mean of independent yes/no draws. For density 0.7 and
    // grain 16 there are 32 * 32 = 1024 draws, so sigma is about 0.0143 and the allowed error
    // about 0.072; for density 0.5 and grain 1 the allowed error is only about 0.005.
    const double sigma = std::sqrt(density * (1 - density) / draws);
    // At densities 0 and 1 sigma is 0 and only the 1e-12 is left. One wrong pixel of 262144 would
    // shift the mean by about 4e-6, so those images must be entirely uniform.
    EXPECT_NEAR(measured, density, 5 * sigma + 1e-12) << "grain " << grain;
}

INSTANTIATE_TEST_SUITE_P(Cases, GeneratorDensity,
                         ::testing::Values(DensityCase{0.1, 1}, DensityCase{0.5, 1}, DensityCase{0.9, 1},
                                           DensityCase{0.3, 4}, DensityCase{0.7, 16}, DensityCase{0.0, 1},
                                           DensityCase{1.0, 8}),
                         [](const ::testing::TestParamInfo<DensityCase>& instance) {
                             // A test name can't contain a decimal point, so the density is
                             // written in tenths: 0.3 with grain 4 becomes density3_grain4. Names
                             // must be unique, so two cases with the same grain need densities
                             // that differ after rounding to tenths.
                             return "density" + std::to_string(int(std::lround(instance.param.density * 10))) +
                                    "_grain" + std::to_string(instance.param.grain);
                         });

TEST(Generator, GranularImagesAreUniformBlocksCutAtTheBorder) {
    // 250 = 15 * 16 + 10 and 90 = 5 * 16 + 10, so both directions end in a partial block.
    const int32_t grain = 16, width = 250, height = 90;  // last blocks 10 wide, 10 high
    const Bitmap image = generate_image(width, height, 0.5, grain, 5);
    size_t foregroundBlocks = 0, blocks = 0;
    for (int32_t top = 0; top < height; top += grain)
        for (int32_t left = 0; left < width; left += grain) {
            // The top left pixel stands for its block; each other pixel of the block is compared
            // with it, and the std::min bounds stop the loops at the image edge.
            const uint8_t first = image.at(top, left);
            for (int32_t r = top; r < std::min(top + grain, height); ++r)
                for (int32_t c = left; c < std::min(left + grain, width); ++c)
                    ASSERT_EQ(image.at(r, c), first) << "block at " << top << "," << left;
            foregroundBlocks += first;
            ++blocks;
        }
    // The partial blocks count too: 16 across and 6 down.
    EXPECT_EQ(blocks, 16u * 6u);
    // An image of a single value would pass the uniformity loop, so both values have to occur
    // among the blocks.
    EXPECT_GT(foregroundBlocks, 0u);
    EXPECT_LT(foregroundBlocks, blocks);
}

TEST(PlainBitmap, ExactLayout) {
    Bitmap image(3, 2);
    image.pixels = {0, 1, 0, 1, 1, 1};
    const std::string path = scratch("layout.pbm");
    ASSERT_TRUE(write_plain_bitmap(path, image, "three by two"));
    EXPECT_EQ(slurp(path), "P1\n# three by two\n3 2\n010\n111\n");
    // An empty comment drops the # line altogether. Writing to the same path again also shows that
    // the old contents are replaced, not appended to.
    ASSERT_TRUE(write_plain_bitmap(path, image, ""));
    EXPECT_EQ(slurp(path), "P1\n3 2\n010\n111\n");
    // A missing directory is reported through the return value; the writer doesn't create it.
    EXPECT_FALSE(write_plain_bitmap(std::string(WORK_DIR) + "no/such/dir/x.pbm", image, ""));
}

TEST(MkimagesProgram, ImageFileIsDeterministicAndReadable) {
    const std::string a = scratch("a.pbm"), b = scratch("b.pbm");
    // Only the output path differs between the two runs, so equal bytes also show that the path
    // doesn't leak into the file.
    for (const std::string& path : {a, b}) {
        const ProcessResult run = runProcess({MKIMAGES_PATH, "image", "--size", "200", "--height", "120", "--density",
                                              "0.4", "--grain", "2", "--seed", "9", path});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
    }
    const std::string text = slurp(a);
    EXPECT_EQ(text, slurp(b));
    const Bitmap expected = generate_image(200, 120, 0.4, 2, 9);

    FILE* file = std::fopen(a.c_str(), "r");
    ASSERT_NE(file, nullptr);
    const ReadResult read = read_image(file);
    // Closed before the result is checked, since a failing ASSERT returns at once and would leave
    // the file open.
    std::fclose(file);
    ASSERT_TRUE(read) << read.reason;
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 120);
    // The count is compared with the whole generated image, including foreground in the border
    // that the reader clears.
    EXPECT_EQ(size_t(numObjects), ones(expected));
    // Inside the border the reader clears, every pixel is the generated one.
    for (int32_t r = 2; r < 118; ++r)
        for (int32_t c = 2; c < 198; ++c) ASSERT_EQ(imgIn[r][c], expected.at(r, c)) << r << "," << c;
    free_image(imgIn);
    // imgIn outlives this test, so it is reset to keep later code in the process from seeing a
    // freed pointer.
    imgIn = nullptr;
}

TEST(MkimagesProgram, SetWritesEveryImageAndTheList) {
    const std::string base = scratch("set/");
    // Leftovers of an earlier run could otherwise satisfy the checks below.
    std::filesystem::remove_all(base);
    const ProcessResult run =
        runProcess({MKIMAGES_PATH, "set", "--base", base, "--dir", "images/art", "--list", "images/art.txt", "--sizes",
                    "64,32", "--densities", "0.2:0.6:0.2", "--grains", "1,4", "--granular-sizes", "48", "--seed", "3"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The range 0.2:0.6:0.2 includes its end, giving three densities. Grain 1 is paired with
    // --sizes and yields the random names, grain 4 with --granular-sizes and yields the granular
    // ones: 2 * 3 + 1 * 3 = 9 files. The list keeps the order of the options, 64 before 32, and
    // its names are relative to the base.
    const std::string expected =
        "images/art/random_64_0.2.pbm\nimages/art/random_64_0.4.pbm\nimages/art/random_64_0.6.pbm\n"
        "images/art/random_32_0.2.pbm\nimages/art/random_32_0.4.pbm\nimages/art/random_32_0.6.pbm\n"
        "images/art/granular_48_g4_0.2.pbm\nimages/art/granular_48_g4_0.4.pbm\nimages/art/granular_48_g4_0.6.pbm\n";
    EXPECT_EQ(slurp(base + "images/art.txt"), expected);
    std::istringstream names(expected);
    for (std::string name; names >> name;) {
        const std::string text = slurp(base + name);
        const bool granular = name.find("granular_48") != std::string::npos;
        const std::string size = granular ? "48 48\n" : name.find("_64_") != std::string::npos ? "64 64\n" : "32 32\n";
        EXPECT_NE(text.find(size), std::string::npos) << name;
    }
    // The set's image is the one the image command makes with the same seed.
    const std::string single = scratch("single.pbm");
    // Without --height the image is square. The byte comparison below also needs the set to use
    // the seed as given, not one altered per image.
    ASSERT_EQ(runProcess({MKIMAGES_PATH, "image", "--size", "48", "--density", "0.4", "--grain", "4", "--seed", "3",
                          single})
                  .status,
              0);
    EXPECT_EQ(slurp(single), slurp(base + "images/art/granular_48_g4_0.4.pbm"));
}

TEST(MkimagesProgram, ErrorsGoToStandardErrorWithTheProgramName) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // Status 2 stands for a command line that is refused, status 1 for a file that can't be
    // written. The seed -1 must be refused rather than wrap to a huge unsigned value, and --dens
    // shows that shortened option names aren't accepted.
    const Case cases[] = {
        {{"image", "--size", "64", "--density", "1.5", scratch("x.pbm")},
         2,
         "mkimages: a density must be a number from 0 to 1"},
        {{"image", "--size", "1", "--density", "0.5", scratch("x.pbm")},
         2,
         "mkimages: a size must be an integer from 2"},
        {{"image", "--size", "64", "--density", "0.5"}, 2, "mkimages: image needs exactly one output FILE"},
        {{"paint"}, 2, "mkimages: unknown command 'paint'"},
        {{}, 2, "mkimages: no command given\n"},
        {{"image", "--size", "8", "--density", "0.5", scratch("x.pbm"), "--seed"},
         2,
         "mkimages: option --seed needs a value\n"},
        {{"image", "--size", "8", "--density", "0.5", "--seed", "-1", scratch("x.pbm")},
         2,
         "mkimages: a seed must be an unsigned integer, not '-1'"},
        {{"image", "--size", "8", "--dens", "0.5", scratch("x.pbm")}, 2, "mkimages: unknown option --dens\n"},
        {{"set", "--base", scratch(""), "--dir", "d", "--list", "l.txt", "--sizes", "8", "--densities", "0.5", "stray"},
         2,
         "mkimages: unexpected argument 'stray'"},
        {{"image", "--size", "8", "--density", "0.5", std::string(WORK_DIR) + "none/x.pbm"},
         1,
         "none/x.pbm: No such file or directory"},
    };
    for (const Case& c : cases) {
        // The program path comes first, so the case with empty args runs the program with no
        // command at all.
        std::vector<std::string> argv = {MKIMAGES_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProcessResult run = runProcess(argv);
        EXPECT_EQ(run.status, c.status) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    const ProcessResult help = runProcess({MKIMAGES_PATH, "--help"});
    EXPECT_EQ(help.status, 0);
    // Searching backwards from position 0 can match only at the start, so this is a "starts with"
    // test.
    EXPECT_EQ(help.out.rfind("usage: mkimages", 0), 0u);
    for (const char* option :
         {"--size N", "--height H", "--density D", "--grain G", "--seed S", "--base DIR", "--dir NAME", "--list NAME",
          "--sizes N,...", "--densities D,...", "--grains G,...", "--granular-sizes N,..."})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

// Density lists that would write too many files, or one file under several
// names of the list, are refused before anything is written.
TEST(MkimagesProgram, RefusesDensitiesThatWouldFloodOrRepeatFiles) {
    struct Case {
        std::string densities;
        std::string message;
    };
    // A range holds (end - start) / step + 1 values: 0.8 / 1e-10 + 1 = 8000000001, more than 32
    // bits can hold. The repeated 0.3 has another value between its two occurrences, so comparing
    // neighbours alone wouldn't find it.
    const Case cases[] = {
        {"0.1:0.9:0.0000000001",
         "mkimages: the density range '0.1:0.9:0.0000000001' gives 8000000001 values, at most 10000"},
        {"0:1:1e-7", "mkimages: the density range '0:1:1e-7' gives 10000001 values, at most 10000"},
        {"0.5,0.5000001,0.5000002",
         "mkimages: densities 0.5 and 0.5000001 both name their images 0.5: densities must differ in their first six "
         "significant digits"},
        {"0.3,0.1,0.3", "mkimages: densities 0.3 and 0.3 both name their images 0.3"},
        {"0.9:0.1:0.1", "mkimages: empty density range '0.9:0.1:0.1'"},
        {"0:1:inf", "mkimages: a density must be a number from 0 to 1, not 'inf'"},
    };
    const std::string base = scratch("refused/");
    for (const Case& c : cases) {
        // Cleared before each run, so that finding the directory afterwards can only mean that
        // this run wrote something.
        std::filesystem::remove_all(base);
        const ProcessResult run = runProcess({MKIMAGES_PATH, "set", "--base", base, "--dir", "art", "--list", "art.txt",
                                              "--sizes", "8", "--densities", c.densities});
        EXPECT_EQ(run.status, 2) << c.densities;
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
        EXPECT_FALSE(std::filesystem::exists(base)) << c.densities << ": something was written";
    }
    // Sizes times densities past the cap.
    std::string sizes = "2";
    // Sizes 2 to 200 are 199 values and 0:1:0.01 gives 101 densities. Each list is well under the
    // cap, but 199 * 101 = 20099 images are not, so only the check on the product can refuse this
    // set.
    for (int size = 3; size <= 200; ++size) sizes.append(",").append(std::to_string(size));
    const ProcessResult many = runProcess({MKIMAGES_PATH, "set", "--base", base, "--dir", "art", "--list", "art.txt",
                                           "--sizes", sizes, "--densities", "0:1:0.01"});
    EXPECT_EQ(many.status, 2);
    EXPECT_EQ(many.err.rfind("mkimages: the set would hold 20099 images, at most 10000", 0), 0u) << many.err;
    EXPECT_FALSE(std::filesystem::exists(base));
}

}  // namespace
