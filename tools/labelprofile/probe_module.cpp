// The exported side of a probed build (compiled into each module with the
// routine sources): the probe record, the probes' own functions, and the
// table of probe_module.h.

#include "tools/labelprofile/probe_module.h"

#include <cstring>

#include "clock/clock.h"
#include "image/image.h"
#include "labeller/routines.h"

#if !defined(CCL_PROBES) || CCL_PROBES < 1
#error "probe_module.cpp belongs to a probed build"
#endif

// Drives the routines compiled into this module and records what their probes report. A caller
// loads an image, which is copied into this build's own globals, then runs a routine by index;
// probe_clock and probe_stage fill probeRecord during the run, and run copies it out. All state is
// global, so runs must not overlap, and the label image lasts only until the next load or unload.
ProbeRecord probeRecord;

namespace {

void (*clockHook)(ProbeClock) = nullptr;

int64_t nanoseconds(const timespec& reading) { return int64_t{reading.tv_sec} * 1000000000 + int64_t{reading.tv_nsec}; }

}  // namespace

// The hook comes last at Start and first at Stop, which keeps the storing of the readings out of
// whatever the hook switches on and off.
void probe_clock(ProbeClock which, const timespec& reading) {
    if (which == ProbeClock::Start) {
        probeRecord.startNs = nanoseconds(reading);
        if (clockHook) clockHook(which);
    } else {
        if (clockHook) clockHook(which);
        probeRecord.stopNs = nanoseconds(reading);
    }
}

void probe_stage(const char* name) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // A mark beyond the limit is dropped but flagged, so that stage_times refuses the record
    // instead of reading a cut list.
    if (probeRecord.stages == kProbeMaxStages) {
        probeRecord.tooManyStages = true;
        return;
    }
    probeRecord.stageName[probeRecord.stages] = name;
    probeRecord.stageNs[probeRecord.stages] = nanoseconds(now);
    ++probeRecord.stages;
}

namespace {

const char* routineNames[kProgramCount];

void unload() {
    free_image(imgIn);
    free_image(imgOut);
    imgIn = imgOut = nullptr;
    width = height = 0;
}

bool load(const int32_t* pixels, int32_t cols, int32_t rows) {
    unload();
    imgIn = allocate_image(rows, cols);
    imgOut = allocate_image(rows, cols);
    if (!imgIn || !imgOut) {
        unload();
        return false;
    }
    width = cols;
    height = rows;
    std::memcpy(imgIn[0], pixels, sizeof(int32_t) * size_t(cols) * size_t(rows));
    return true;
}

bool run(size_t index, void (*onClock)(ProbeClock), ProbeRun* result) {
    probeRecord = ProbeRecord{};
    clockHook = onClock;
    tempo = 0;
    // An index out of range or a missing image gives false without calling a routine; result is
    // still filled in below.
    const bool ok = index < kRoutines.size() && imgIn && kRoutines[index].run();
    clockHook = nullptr;
    result->tempo = tempo;
    result->lastLabel = lastLabel;
    result->numLabelProv = numLabelProv;
    result->record = probeRecord;
    return ok;
}

const int32_t* labels() { return imgOut ? imgOut[0] : nullptr; }

}  // namespace

extern "C" [[gnu::visibility("default")]] const ProbeModule* labelprofile_probe_module() {
    static const ProbeModule module = [] {
        for (size_t k = 0; k < kProgramCount; ++k) routineNames[k] = kRoutines[k].name.data();
        return ProbeModule{CCL_PROBES, kProgramCount, routineNames, load, run, labels, unload};
    }();
    return &module;
}
