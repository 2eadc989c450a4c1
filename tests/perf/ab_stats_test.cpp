// The A/B tool's statistics against values worked out by hand: the ranks of
// the median's distribution-free interval from the binomial tails, and the
// verdict that needs both link orders to agree.

#include "perf/ab/ab_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace {

// The binomial tails 2 P(X <= j), X ~ Binomial(n, 1/2), summed by hand:
//   n = 6:  j = 0 gives 2/64 = 0.031, j = 1 gives 14/64 = 0.22
//   n = 9:  j = 1 gives 20/512 = 0.039, j = 2 gives 92/512 = 0.18
//   n = 12: j = 2 gives 158/4096 = 0.039, j = 3 gives 598/4096 = 0.15
//   n = 17: j = 4 gives 6428/131072 = 0.049 (just inside), j = 5 gives 0.14
//   n = 30: j = 9 gives 0.043, j = 10 gives 0.099
TEST(MedianIntervalRanks, AreTheNarrowestThatMissTheMedianAtMostOneTimeInTwenty) {
    struct Case {
        size_t n, low, high;
    };
    for (const Case c : {Case{6, 0, 5}, Case{7, 0, 6}, Case{8, 0, 7}, Case{9, 1, 7}, Case{12, 2, 9}, Case{17, 4, 12},
                         Case{30, 9, 20}}) {
        size_t low = 99, high = 99;
        ASSERT_TRUE(ab::median_interval_ranks(c.n, low, high)) << "n = " << c.n;
        EXPECT_EQ(low, c.low) << "n = " << c.n;
        EXPECT_EQ(high, c.high) << "n = " << c.n;
    }
}

// Five values: even their whole range misses the median with chance 2/32.
TEST(MedianIntervalRanks, NoneBelowSixValues) {
    for (size_t n = 0; n < 6; ++n) {
        size_t low = 0, high = 0;
        EXPECT_FALSE(ab::median_interval_ranks(n, low, high)) << "n = " << n;
    }
}

TEST(MedianInterval, TakesTheOrderStatisticsOfTheUnsortedValues) {
    // Nine values; sorted 0.91 0.92 ... 0.99, so ranks 1 and 7 are 0.92 and 0.98.
    const ab::MedianInterval m = ab::median_interval({0.97, 0.91, 0.95, 0.99, 0.92, 0.96, 0.93, 0.98, 0.94});
    EXPECT_DOUBLE_EQ(m.median, 0.95);
    EXPECT_DOUBLE_EQ(m.low, 0.92);
    EXPECT_DOUBLE_EQ(m.high, 0.98);
    EXPECT_EQ(m.rounds, 9u);
    // An even count: the mean of the middle two.
    EXPECT_DOUBLE_EQ(ab::median_interval({4, 1, 3, 2, 6, 5}).median, 3.5);
    EXPECT_TRUE(std::isnan(ab::median_interval({1, 1, 1, 1, 1}).low));
}

TEST(Compare, AveragesTheOrdersGeometricallyAndNeedsBothForAVerdict) {
    const std::vector<double> below{0.85, 0.88, 0.9, 0.9, 0.92, 0.95};       // median 0.9, interval 0.85-0.95
    const std::vector<double> farBelow{0.3, 0.35, 0.38, 0.42, 0.45, 0.5};    // median 0.4, interval 0.3-0.5
    const std::vector<double> straddling{0.9, 0.95, 0.98, 1.02, 1.05, 1.1};  // median 1.0, interval 0.9-1.1
    const std::vector<double> above{1.02, 1.03, 1.05, 1.07, 1.08, 1.1};      // median 1.06, interval 1.02-1.1
    const std::vector<double> fiveBelow{0.8, 0.8, 0.8, 0.8, 0.8};            // no interval
    struct Case {
        const std::vector<double>& first;
        const std::vector<double>& second;
        ab::Verdict verdict;
    };
    for (const Case& c :
         {Case{below, farBelow, ab::Verdict::Faster}, Case{above, above, ab::Verdict::Slower},
          Case{below, straddling, ab::Verdict::NoDifference}, Case{straddling, above, ab::Verdict::NoDifference},
          Case{below, above, ab::Verdict::NoDifference}, Case{fiveBelow, below, ab::Verdict::NoDifference}})
        EXPECT_STREQ(ab::verdict_text(ab::compare(c.first, c.second).verdict), ab::verdict_text(c.verdict));

    const ab::Comparison c = ab::compare(below, farBelow);
    EXPECT_NEAR(c.ratio, 0.6, 1e-12);  // sqrt(0.9 * 0.4)
    EXPECT_NEAR(c.low, std::sqrt(0.85 * 0.3), 1e-12);
    EXPECT_NEAR(c.high, std::sqrt(0.95 * 0.5), 1e-12);
    EXPECT_DOUBLE_EQ(c.first.median, 0.9);
    EXPECT_DOUBLE_EQ(c.second.median, 0.4);
}

}  // namespace
