#pragma once

#include <sys/time.h>
#include <time.h>

// The monotonic clock as the labelling clock reads it, in whole microseconds.
inline timeval monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    timeval reading{};
    reading.tv_sec = now.tv_sec;
    reading.tv_usec = static_cast<suseconds_t>(now.tv_nsec / 1000);
    return reading;
}
