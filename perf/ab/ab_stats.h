#pragma once

// The A/B tool's statistics: per image class and routine, the per-round
// ratios new/old of one link order give a median with a distribution-free
// 95% interval (order statistics of the binomial), and the two link orders
// are combined by their geometric mean. A difference is shown only when the
// intervals of both orders lie on the same side of 1: code placement alone
// moves a routine by several percent between link orders, and what one order
// shows and the other does not is placement, not the change.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace ab {

struct MedianInterval {
    double median = NAN;
    double low = NAN, high = NAN;  // the 95% interval of the median; NaN below 6 rounds
    size_t rounds = 0;
};

// Ranks (0-based, into the ascending values) of the distribution-free
// interval for the median of n values: the narrowest [j, n-1-j] that still
// misses the median with chance at most 5%, that chance being
// 2 P(Binomial(n, 1/2) <= j). False when n is too small for any such
// interval (n < 6: even the whole range misses with chance 2/2^n > 5%).
inline bool median_interval_ranks(size_t n, size_t& low, size_t& high) {
    // P(X <= j) for X ~ Binomial(n, 1/2), summed in logs so large n stays exact enough.
    double tail = 0;
    size_t best = n;  // none yet
    for (size_t j = 0; 2 * j + 1 < n; ++j) {
        const double logTerm = std::lgamma(double(n) + 1) - std::lgamma(double(j) + 1) -
                               std::lgamma(double(n - j) + 1) - double(n) * std::log(2.0);
        tail += std::exp(logTerm);
        if (2 * tail > 0.05) break;
        best = j;
    }
    if (best == n) return false;
    low = best;
    high = n - 1 - best;
    return true;
}

inline double median_of_sorted(const std::vector<double>& sorted) {
    const size_t n = sorted.size();
    if (n == 0) return NAN;
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

inline MedianInterval median_interval(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    MedianInterval result;
    result.rounds = values.size();
    result.median = median_of_sorted(values);
    size_t low = 0, high = 0;
    if (median_interval_ranks(values.size(), low, high)) {
        result.low = values[low];
        result.high = values[high];
    }
    return result;
}

enum class Verdict { Faster, Slower, NoDifference };

inline const char* verdict_text(Verdict verdict) {
    return verdict == Verdict::Faster ? "faster" : verdict == Verdict::Slower ? "slower" : "no difference shown";
}

struct Comparison {
    MedianInterval first, second;  // the two link orders: old's code first, new's code first
    double ratio = NAN;            // geometric mean of the two medians
    double low = NAN, high = NAN;  // geometric means of the two orders' interval ends
    Verdict verdict = Verdict::NoDifference;
};

// Combines the per-round ratios new/old of the two link orders.
inline Comparison compare(const std::vector<double>& firstOrder, const std::vector<double>& secondOrder) {
    Comparison c;
    c.first = median_interval(firstOrder);
    c.second = median_interval(secondOrder);
    c.ratio = std::sqrt(c.first.median * c.second.median);
    c.low = std::sqrt(c.first.low * c.second.low);
    c.high = std::sqrt(c.first.high * c.second.high);
    // NaN compares false both ways: too few rounds show no difference.
    if (c.first.high < 1 && c.second.high < 1) c.verdict = Verdict::Faster;
    else if (c.first.low > 1 && c.second.low > 1) c.verdict = Verdict::Slower;
    return c;
}

}  // namespace ab
