/*
 * Times one labelling run at a time: start_clock and stop_clock share file-wide readings, so they
 * must be called in that order and runs cannot nest.
 */
#include "clock/clock.h"

#include <time.h>

#include "clock/probe.h"

double tempo = 0.0;

namespace {

timeval start, stop;  // readings of the last run

timespec read_monotonic() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

// A reading in seconds and whole microseconds.
timeval whole_micros(const timespec& now) {
    timeval reading{};
    reading.tv_sec = now.tv_sec;
    reading.tv_usec = static_cast<suseconds_t>(now.tv_nsec / 1000);
    return reading;
}

}  // namespace

double elapsed_ms(const timeval& from, const timeval& to) {
    const long long seconds = static_cast<long long>(to.tv_sec) - static_cast<long long>(from.tv_sec);
    // Can be negative: from 1 s 900000 us to 2 s 100000 us gives 1 s and -800000 us, so 1000 - 800
    // = 200 ms.
    const long long micros = static_cast<long long>(to.tv_usec) - static_cast<long long>(from.tv_usec);
    return static_cast<double>(seconds) * 1000.0 + static_cast<double>(micros) / 1000.0;
}

void start_clock() {
    const timespec now = read_monotonic();
    start = whole_micros(now);
    PROBE_CLOCK(Start, now);
}

void stop_clock() {
    // Read first, so the probe and the conversion stay outside the measured time.
    const timespec now = read_monotonic();
    PROBE_CLOCK(Stop, now);
    stop = whole_micros(now);
    tempo = elapsed_ms(start, stop);
}

const timeval& clock_start_reading() { return start; }
const timeval& clock_stop_reading() { return stop; }
