#pragma once

// What the stand-in labeller records: one line per start in calls.log, its
// arguments separated by tabs.

#include <string>
#include <vector>

#include "tests/support/files.h"

using Call = std::vector<std::string>;

// Every start, in order, as its argument list.
inline std::vector<Call> read_calls(const std::string& log) {
    std::vector<Call> all;
    for (const auto& one : split_lines(read_file(log))) {
        Call call(1);  // an empty argument stays a field of its own
        for (char ch : one) {
            if (ch == '\t') call.emplace_back();
            else call.back() += ch;
        }
        all.push_back(call);
    }
    return all;
}

// The timed runs of a batch: the image name alone.
inline std::vector<Call> timed_calls(const std::vector<Call>& calls) {
    std::vector<Call> timed;
    for (const Call& call : calls)
        if (call.size() == 2) timed.push_back(call);
    return timed;
}
