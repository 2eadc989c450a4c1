#pragma once

// The thread count LABELBENCH_THREADS gives the parallel labellers. The
// labellers read it, and the driver refuses, before its first run, a value
// they would refuse: one rule, here, below both.

#include <string_view>

#include "programs/programs.h"  // kMaxLabellingThreads

// The most digits a count may have, leading zeros among them: "0008" is 8,
// "00008" is refused, so that no long run of digits is ever taken.
inline constexpr size_t kThreadCountDigits = 4;

// The count `text` gives: 1 to kThreadCountDigits decimal digits and
// nothing else (no sign, no blank), with a value from 1 to
// kMaxLabellingThreads; 0 when it gives none.
constexpr int parse_thread_count(std::string_view text) {
    if (text.empty() || text.size() > kThreadCountDigits) return 0;
    int count = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9') return 0;
        count = count * 10 + (ch - '0');
    }
    return count <= kMaxLabellingThreads ? count : 0;
}

static_assert(parse_thread_count("0008") == 8 && parse_thread_count("00008") == 0);
