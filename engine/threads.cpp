/*
 * Settles the thread count for parallel labelling: a global holds the count chosen from the
 * environment or the CPU affinity mask, and callers read it through a fallback.
 */
#include "engine/threads.h"

#include <sched.h>

#include <cstdlib>
#include <string_view>

int labellingThreads = 0;
std::string labellingThreadsFailure;

int affinity_cpus() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    // This fails, for one, when the kernel's mask is wider than cpu_set_t; the count is then 1.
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
        // The value as it is, cut short: the program that says it shows its
        // control characters as escapes, with every other message's.
        const std::string_view given(value);
        reason.assign(1, '"');
        reason.append(given.substr(0, 40));
        // A 45-byte value shows 40 bytes and the dots; one of exactly 40 shows whole.
        if (given.size() > 40) reason.append("...");
        reason.append("\" is not a thread count from 1 to ");
        reason.append(std::to_string(kMaxLabellingThreads));
        return false;
    }
    labellingThreads = count;
    return true;
}

// While the global is 0 the mask is read anew on each call, so a changed affinity shows.
int labelling_threads() { return labellingThreads > 0 ? labellingThreads : affinity_cpus(); }
