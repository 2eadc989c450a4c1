#pragma once

// Runs a helper program (gnuplot, the report) and waits for it, within a
// time limit when one is given. The labellers' timed runs have their own
// runner in the driver, which the timing needs as it is.

#include <string>
#include <vector>

struct SpawnRequest {
    std::vector<std::string> argv;  // argv[0] is the program
    bool searchPath = false;        // argv[0] looked up in PATH, as a shell would
    std::string folder;             // the child's working folder; empty for ours
    bool quiet = false;             // the child's standard output to /dev/null
    double limitSeconds = 0;        // 0: no limit; then SIGTERM, and SIGKILL 2 s on
};

struct SpawnResult {
    int startError = 0;     // errno when the child could not be started
    bool timedOut = false;  // the limit ran out and the child was ended
    int status = 0;         // as waitpid() gives it
    int waitError = 0;      // errno when the child's end could not be learnt
    bool succeeded() const;
};

SpawnResult run_and_wait(const SpawnRequest& request);

// How a child that did not succeed ended: "exit status N", "signal N",
// "no end within S s", or "cannot wait for it: REASON".
std::string how_it_ended(const SpawnResult& result, double limitSeconds);
