#pragma once

// The labelling clock shared by every labelling routine: two readings with
// microsecond resolution around the labelling work, and `tempo`, the
// milliseconds between them. The readings come from the monotonic clock, so
// a wall-clock step during a run cannot make a time negative or wrong.

#include <sys/time.h>

extern double tempo;  // milliseconds of the last labelling run

// (to - from) in milliseconds, each difference taken as a signed integer.
double elapsed_ms(const timeval& from, const timeval& to);

void start_clock();
void stop_clock();  // also sets tempo

// The readings of the last run, for tests of what lies between them.
const timeval& clock_start_reading();
const timeval& clock_stop_reading();
