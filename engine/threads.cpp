#include "engine/threads.h"

#include <sched.h>

#include <cstdlib>

int labellingThreads = 0;
std::string labellingThreadsFailure;

namespace {

// The value as a terminal may show it: at most 40 characters, and every
// byte that is not printable ASCII, or is a quote or a backslash, as \xHH.
std::string shown(const char* value) {
    std::string text;
    int length = 0;
    for (const char* ch = value; *ch && length < 40; ++ch, ++length) {
        const auto byte = static_cast<unsigned char>(*ch);
        if (byte >= 0x20 && byte < 0x7f && byte != '"' && byte != '\\') {
            text += static_cast<char>(byte);
        } else {
            static const char digits[] = "0123456789abcdef";
            text += "\\x";
            text += digits[byte >> 4];
            text += digits[byte & 15];
        }
    }
    if (*value && length == 40 && value[40]) text += "...";
    return text;
}

}  // namespace

int affinity_cpus() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
    const int count = CPU_COUNT(&cpus);
    return count > 0 ? count : 1;
}

bool threads_from_environment(std::string& reason) {
    const char* value = std::getenv("LABELBENCH_THREADS");
    if (!value || !*value) {
        labellingThreads = affinity_cpus();
        return true;
    }
    const int count = parse_thread_count(value);
    if (count == 0) {
        reason.assign(1, '"');
        reason.append(shown(value));
        reason.append("\" is not a thread count from 1 to ");
        reason.append(std::to_string(kMaxLabellingThreads));
        return false;
    }
    labellingThreads = count;
    return true;
}

int labelling_threads() { return labellingThreads > 0 ? labellingThreads : affinity_cpus(); }
