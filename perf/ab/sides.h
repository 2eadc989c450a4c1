#pragma once

// The functions by which the A/B harness reaches the two sides' labelling
// routines: side_entry.cpp defines them once under each side's prefix, ab0_
// for the old revision and ab1_ for the new.

#include <cstdint>

#include "image/image.h"

extern "C" {
int ab0_find_routine(const char* name);
void ab0_use(ImageMatrix in, ImageMatrix out, int32_t rows, int32_t cols);
bool ab0_run(int index, double* ms);
const int32_t* ab0_labels();
int32_t ab0_components();
int ab1_find_routine(const char* name);
void ab1_use(ImageMatrix in, ImageMatrix out, int32_t rows, int32_t cols);
bool ab1_run(int index, double* ms);
const int32_t* ab1_labels();
int32_t ab1_components();
}
