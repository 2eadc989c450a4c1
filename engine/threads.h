#pragma once

// How many threads a parallel labelling runs: LABELBENCH_THREADS when it is
// set, else the CPUs the process may run on (its affinity mask), so a
// process pinned to one CPU labels with one thread.

#include <string>

#include "programs/thread_count.h"  // kMaxLabellingThreads and the rule

// The thread count the parallel routines use when called without one; 0
// until set, which means affinity_cpus().
extern int labellingThreads;

// CPUs in the calling thread's affinity mask, at least 1.
int affinity_cpus();

// Sets labellingThreads from LABELBENCH_THREADS (unset or empty: the
// affinity mask). False, with `reason` set and labellingThreads unchanged,
// when parse_thread_count() takes no count from the value. The reason holds
// the value as given (its first 40 bytes): shown() it before a terminal.
bool threads_from_environment(std::string& reason);

// Why the last parallel labelling could not run, when it could not start
// its threads ("cannot start 8 threads: Resource temporarily unavailable");
// empty otherwise.
extern std::string labellingThreadsFailure;

// labellingThreads, or affinity_cpus() when it is 0.
int labelling_threads();
