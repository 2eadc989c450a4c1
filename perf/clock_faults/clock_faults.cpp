// Page faults inside a labelling routine's clock: reads one plain bitmap the
// way a labeller program does, runs the named program's routine once, and
// prints the minor and major page faults taken between its two clock
// readings, the faults of the whole process, the time the routine
// measured, and how much of the process's anonymous memory lay on small
// pages when the clock stopped (kB; -1 when the kernel does not say). A
// routine whose working arrays are all on huge pages keeps this to the
// small allocations, and glibc's huge-page setting cannot lower it much.
// Run it once per process, as the driver runs a labeller.
//
//   clock_faults PROGRAM FILE
//
// PROGRAM is one of the program table's, or pTessal or psTessal (on the
// threads LABELBENCH_THREADS gives).
//
// The clock's two calls are wrapped at link time (--wrap), so the counts are
// read right around the routine's own timed region and the routine runs as
// it is built into its program.

#include <sys/resource.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "clock/clock.h"
#include "clock/wrapped_clock.h"
#include "common/text.h"
#include "engine/labelling.h"
#include "engine/threads.h"
#include "image/image.h"
#include "labeller/routines.h"

namespace {

long minorAtStart = 0, majorAtStart = 0, minorInside = -1, majorInside = -1;
long smallPageKiB = -1;

rusage usage() {
    rusage now{};
    getrusage(RUSAGE_SELF, &now);
    return now;
}

// Anonymous memory not on transparent huge pages, from the kernel's totals
// of this process's mappings; -1 when they cannot be read.
long anonymousSmallPageKiB() {
    FILE* totals = std::fopen("/proc/self/smaps_rollup", "r");
    if (!totals) return -1;
    long anonymous = -1, huge = -1;
    char line[256];
    while (std::fgets(line, sizeof line, totals)) {
        std::sscanf(line, "Anonymous: %ld kB", &anonymous);
        std::sscanf(line, "AnonHugePages: %ld kB", &huge);
    }
    std::fclose(totals);
    return anonymous >= 0 && huge >= 0 ? anonymous - huge : -1;
}

}  // namespace

extern "C" void __wrap__Z11start_clockv() {
    const rusage now = usage();
    minorAtStart = now.ru_minflt;
    majorAtStart = now.ru_majflt;
    __real__Z11start_clockv();
}

extern "C" void __wrap__Z10stop_clockv() {
    __real__Z10stop_clockv();
    const rusage now = usage();
    minorInside = now.ru_minflt - minorAtStart;
    majorInside = now.ru_majflt - majorAtStart;
    smallPageKiB = anonymousSmallPageKiB();
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: clock_faults PROGRAM FILE\n");
        return 2;
    }
    // The parallel labellers too, on the threads LABELBENCH_THREADS gives
    // (default: every CPU the process may run on); their threads' faults
    // count with the rest.
    static const RoutineEntry kParallel[] = {{"pTessal", ptessal}, {"psTessal", pstessal}};
    std::string reason;
    if (!threads_from_environment(reason)) {
        std::fprintf(stderr, "clock_faults: LABELBENCH_THREADS: %s\n", shown(reason).c_str());
        return 2;
    }
    const RoutineEntry* routine = nullptr;
    for (const RoutineEntry& entry : kRoutines)
        if (entry.name == std::string_view(argv[1])) routine = &entry;
    for (const RoutineEntry& entry : kParallel)
        if (entry.name == std::string_view(argv[1])) routine = &entry;
    if (!routine) {
        std::fprintf(stderr, "clock_faults: %s: no such program\n", shown(argv[1]).c_str());
        return 2;
    }
    FILE* input = std::fopen(argv[2], "r");
    if (!input) {
        std::fprintf(stderr, "clock_faults: %s: %s\n", shown(argv[2]).c_str(), std::strerror(errno));
        return 1;
    }
    const ReadResult read = read_image(input);
    std::fclose(input);
    if (!read) {
        std::fprintf(stderr, "clock_faults: %s: %s\n", shown(argv[2]).c_str(), shown(read.reason).c_str());
        return 1;
    }
    // The first reading of the clock and of the counters maps their pages;
    // a program's first clock reading takes those faults before it reads
    // the time, so they are taken here, not counted against the routine.
    timespec warm{};
    clock_gettime(CLOCK_MONOTONIC, &warm);
    (void)usage();
    imgOut = allocate_image(height, width);
    if (!imgOut || !routine->run()) {
        std::fprintf(stderr, "clock_faults: %s: out of memory\n", shown(argv[2]).c_str());
        return 1;
    }
    if (minorInside < 0) {
        std::fprintf(stderr, "clock_faults: %s: the routine never stopped its clock\n", shown(argv[1]).c_str());
        return 1;
    }
    const rusage total = usage();
    std::printf("%s minor_in_clock %ld major_in_clock %ld minor_total %ld ms %.3f small_page_kib %ld\n", argv[1],
                minorInside, majorInside, total.ru_minflt, tempo, smallPageKiB);
    free_image(imgIn);
    free_image(imgOut);
    return 0;
}
