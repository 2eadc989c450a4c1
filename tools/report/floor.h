#pragma once

#include <cstdint>

// The shortest time, in milliseconds, of a memcpy of a height x width array
// of int32 between two buffers that are already in memory: the least any
// pass over an image's pixels can cost on this machine.
double memcpy_floor_ms(int32_t height, int32_t width);
