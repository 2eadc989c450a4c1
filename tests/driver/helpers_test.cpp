/*
 * Checks four small helpers of the driver on their own: the program name table, the shuffle of the
 * run order, the running summary of times and the word reader. Most checks go through a table of
 * cases with the expected results written out by hand, so a failure points at one input. The
 * shuffle takes its random source as a callable, which lets one test script the draws exactly and
 * another feed it a seeded generator. No state passes from one test to the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bench/shuffle.h"
#include "bench/summary.h"
#include "common/words.h"
#include "programs/programs.h"

namespace {

TEST(ProgramNames, AreTheTablesInColumnOrderAndJoinWithTheSeparatorGiven) {
    const std::vector<std::string> names = program_names();
    ASSERT_EQ(names.size(), kProgramCount);
    for (size_t k = 0; k < kProgramCount; ++k) EXPECT_EQ(names[k], kProgramTable[k].name);
    // The loop above compares names with the table they come from and would pass on a reordered
    // table; these literals pin the order itself.
    EXPECT_EQ(program_names(","), "Varnel,Dorvik,sTessal,Tessal,Quelto,Mirran");
    EXPECT_EQ(program_names("\n"), "Varnel\nDorvik\nsTessal\nTessal\nQuelto\nMirran");
}

TEST(Shuffle, DrawsPickPositionsByTheirShareOfTwoToTheThirtyOne) {
    // Position k starts at the first draw r with r x 5.999 / 2^31 >= k.
    const struct {
        // Each pair of neighbouring draws straddles a boundary: 2^31 / 5.999 is about 357973603.6,
        // so 357973603 still gives 0 and 357973604 gives 1. The factor stays below 6 so that the
        // largest draw, 2147483647, gives 5 and not an index past the end.
        int draw, index;
    } cases[] = {
        {0, 0},          {357973603, 0},  {357973604, 1},  {715947207, 1},  {715947208, 2},  {1073920810, 2},
        {1073920811, 3}, {1431894414, 3}, {1431894415, 4}, {1789868018, 4}, {1789868019, 5}, {2147483647, 5},
    };
    for (const auto& c : cases) EXPECT_EQ(indice_sorteado(c.draw), c.index) << c.draw;
}

TEST(Shuffle, SixSwapsOfPositionsDrawnInPairs) {
    // A draw that picks each position.
    const int pick[] = {1000, 357974000, 715948000, 1073921000, 1431895000, 2147483647};
    const struct {
        // In the second case the swaps (0,1), (2,3), (4,5) give 1 0 3 2 5 4, (0,0) changes
        // nothing, (1,2) gives 1 3 0 2 5 4 and (5,0) ends at 4 3 0 2 5 1.
        std::vector<int> positions;  // b, c for each of the six swaps
        std::vector<int> start, result;
    } cases[] = {
        {{0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5}, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}},
        {{0, 1, 2, 3, 4, 5, 0, 0, 1, 2, 5, 0}, {0, 1, 2, 3, 4, 5}, {4, 3, 0, 2, 5, 1}},
        {{0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}},
        {{5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0, 0}, {0, 1, 2, 3, 4, 5}, {5, 0, 1, 2, 3, 4}},
        // Starts from whatever order the previous image left.
        {{0, 5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {3, 1, 4, 0, 5, 2}, {2, 1, 4, 0, 5, 3}},
    };
    for (const auto& c : cases) {
        int ordem[6];
        std::copy(c.start.begin(), c.start.end(), ordem);
        size_t next = 0;
        // A thirteenth draw makes at() throw, and the count below catches fewer than twelve.
        embaralha(ordem, [&] { return pick[c.positions.at(next++)]; });
        EXPECT_EQ(next, 12u);
        EXPECT_EQ(std::vector<int>(ordem, ordem + 6), c.result);
    }
}

TEST(Shuffle, AlwaysLeavesAPermutation) {
    std::mt19937 generator(7);
    std::uniform_int_distribution<int> draws(0, 2147483647);
    int ordem[6] = {0, 1, 2, 3, 4, 5};
    std::vector<int> seen(6 * 6, 0);  // times value v ended at position p
    for (int image = 0; image < 2000; ++image) {
        // The order is carried from image to image, so a value lost or doubled once would show in
        // the sorted copy.
        embaralha(ordem, [&] { return draws(generator); });
        std::vector<int> sorted(ordem, ordem + 6);
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4, 5}));
        for (int p = 0; p < 6; ++p) ++seen[static_cast<size_t>(ordem[p] * 6 + p)];
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 0), 0);  // every value reaches every position
}

TEST(Summary, StrictBoundsCappedStartAndASumThatKeepsNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::vector<double> times;
        // The bounds start at 1000000 and -1, so times all above the first or all below the second
        // leave that bound at its start. A NaN moves neither bound but turns the sum into NaN.
        double least, most, sum;  // NaN: expected NaN
    } cases[] = {
        {std::vector<double>(50, 2.5), 2.5, 2.5, 125.0},
        {{3.0, 1.0, 2.0}, 1.0, 3.0, 6.0},
        {{2000000.0, 3000000.0}, 1000000.0, 3000000.0, 5000000.0},
        {{-5.0, -2.0}, -5.0, -1.0, -7.0},
        {{2.0, nan, 4.0}, 2.0, 4.0, nan},
        {{nan, nan}, 1000000.0, -1.0, nan},
        {{}, 1000000.0, -1.0, 0.0},
    };
    for (const auto& c : cases) {
        Resumo resumo;
        for (double t : c.times) resumo.conta(t);
        EXPECT_EQ(resumo.menor, c.least);
        EXPECT_EQ(resumo.maior, c.most);
        // NaN equals nothing, itself included, so an equality check could not pass here.
        if (std::isnan(c.sum)) {
            EXPECT_TRUE(std::isnan(resumo.soma));
        } else {
            EXPECT_EQ(resumo.soma, c.sum);
        }
    }
}

TEST(Summary, AnEqualTimeChangesNoBound) {
    // Zero and minus zero compare equal but print apart.
    Resumo resumo;
    // The second zero is not strictly less than the first, so the least keeps the sign of
    // whichever came first. Only signbit can tell the two apart.
    for (double t : {0.0, -0.0}) resumo.conta(t);
    EXPECT_FALSE(std::signbit(resumo.menor));
    for (double t : {-0.0, 0.0}) resumo.conta(t);
    EXPECT_FALSE(std::signbit(resumo.menor));
    Resumo negative;
    for (double t : {-0.0, 0.0}) negative.conta(t);
    EXPECT_TRUE(std::signbit(negative.menor));
    EXPECT_TRUE(std::signbit(negative.maior));
}

TEST(Words, ReadAsPercentSReadsThem) {
    const struct {
        std::string text;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {" \t\r\n\v\f", {}},
        {"a", {"a"}},
        {"one two", {"one", "two"}},
        {"x.pbm\r\n\r\n\ty.pbm  \t\r\nz\n", {"x.pbm", "y.pbm", "z"}},
        {"a;b*$c>d `e`", {"a;b*$c>d", "`e`"}},
        {std::string(150, 'w') + " v", {std::string(150, 'w'), "v"}},
    };
    for (const auto& c : cases) {
        FILE* stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        std::fwrite(c.text.data(), 1, c.text.size(), stream);
        // Moves back to the start for reading; C also requires a repositioning or flush between
        // writing and reading one stream.
        std::rewind(stream);
        std::vector<std::string> words;
        // A leftover value, so that the empty cases prove that a failed read clears the word.
        std::string word = "stale";
        while (le_palavra(stream, word)) words.push_back(word);
        EXPECT_EQ(words, c.words) << c.text;
        EXPECT_EQ(word, "");
        std::fclose(stream);
    }
}

}  // namespace
