#pragma once

// The interface of a probed build of the labelling routines. The profiler
// builds the routine sources twice more with the probes of clock/probe.h on,
// each time into a loadable module of its own (labelprofile_stages.so,
// labelprofile_counts.so beside the programs): each keeps its own copy of
// the image globals and the routines, so the three builds never meet. A
// module hands out this table through its one exported function.

#include <cstddef>
#include <cstdint>

#include "clock/probe.h"

struct ProbeRun {
    double tempo = 0;  // the routine's own time, as its program would print it
    int32_t lastLabel = 0;
    int32_t numLabelProv = 0;
    ProbeRecord record;
};

struct ProbeModule {
    int level;            // CCL_PROBES it was built with: 1 stage clocks, 2 counts as well
    size_t routineCount;  // kRoutines of the module, in program-table order
    const char* const* names;
    // Takes a copy of a width x height image (border background); false when out of memory.
    bool (*load)(const int32_t* pixels, int32_t width, int32_t height);
    // Runs routine `index` on the loaded image; `onClock`, when not null, is
    // called at the clock's start and stop. False when out of memory.
    bool (*run)(size_t index, void (*onClock)(ProbeClock), ProbeRun* result);
    const int32_t* (*labels)();  // the label image of the last run, width x height
    void (*unload)();
};

inline constexpr const char* kProbeModuleEntry = "labelprofile_probe_module";
using ProbeModuleEntry = const ProbeModule* (*)();
// The one exported function of a module, which the profiler finds by the
// name above.
extern "C" [[gnu::visibility("default")]] const ProbeModule* labelprofile_probe_module();
