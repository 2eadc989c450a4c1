#pragma once

// How many threads a parallel labelling runs: LABELBENCH_THREADS when it is
// set, else the CPUs the process may run on (its affinity mask), so a
// process pinned to one CPU labels with one thread.

#include <string>

#include "programs/programs.h"  // kMaxLabellingThreads

// The thread count the parallel routines use when called without one; 0
// until set, which means affinity_cpus().
extern int labellingThreads;

// CPUs in the calling thread's affinity mask, at least 1.
int affinity_cpus();

// Sets labellingThreads from LABELBENCH_THREADS (unset or empty: the
// affinity mask). False, with `reason` set and labellingThreads unchanged,
// when the value is not a whole number from 1 to kMaxLabellingThreads.
bool threads_from_environment(std::string& reason);

// labellingThreads, or affinity_cpus() when it is 0.
int labelling_threads();
