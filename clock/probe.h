#pragma once

// Probe points of the labelling routines. A normal build leaves CCL_PROBES
// undefined and every probe compiles to nothing, so the programs run the
// code they would run without them. The profiler (tools/labelprofile)
// compiles the routines a second and a third time, apart from everything
// else, with CCL_PROBES=1 (stage clocks) and CCL_PROBES=2 (stage clocks and
// operation counts):
//
//   PROBE_STAGE("name")      stage `name` begins here; a routine names its
//                            first stage right after start_clock(), and that
//                            stage counts from the clock's start reading
//   PROBE_COUNT(field, n)    adds n to a field of ProbeCounts
//   PROBE_CLOCK(which, now)  the labelling clock's start or stop reading
//
// Counts are of 32-bit elements touched inside the clocked interval: image
// pixels read, label image cells read and written, and the equivalence
// table's operations. Arguments must have no side effects.

#include <cstdint>
#include <ctime>

struct ProbeCounts {
    uint64_t pixelReads = 0;   // imgIn cells read
    uint64_t labelReads = 0;   // imgOut cells read
    uint64_t labelWrites = 0;  // imgOut cells written
    uint64_t newLabels = 0;    // provisional labels issued
    uint64_t joins = 0;        // merges that joined two classes
    uint64_t sameClass = 0;    // merges that found one class
    uint64_t blocks = 0;       // blocks a decision tree was run on
    uint64_t pixelTests = 0;   // pixels those trees tested
};

enum class ProbeClock { Start, Stop };

inline constexpr int kProbeMaxStages = 6;

// What one run of a probed routine left: its clock's two readings and the
// stage marks between them, in nanoseconds of the monotonic clock, and the
// counts.
struct ProbeRecord {
    int64_t startNs = -1;
    int64_t stopNs = -1;
    int stages = 0;  // marks kept; more than kProbeMaxStages is a fault
    bool tooManyStages = false;
    const char* stageName[kProbeMaxStages] = {};
    int64_t stageNs[kProbeMaxStages] = {};
    ProbeCounts counts;
};

#if defined(CCL_PROBES) && CCL_PROBES > 0

extern ProbeRecord probeRecord;
void probe_stage(const char* name);
void probe_clock(ProbeClock which, const timespec& reading);

#define PROBE_STAGE(name) probe_stage(name)
#define PROBE_CLOCK(which, reading) probe_clock(ProbeClock::which, reading)
#if CCL_PROBES > 1
#define PROBE_COUNT(field, n) (probeRecord.counts.field += static_cast<uint64_t>(n))
#else
#define PROBE_COUNT(field, n) ((void)0)
#endif

#else

#define PROBE_STAGE(name) ((void)0)
#define PROBE_CLOCK(which, reading) ((void)0)
#define PROBE_COUNT(field, n) ((void)0)

#endif
