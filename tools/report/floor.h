#pragma once

#include <cstdint>

// The shortest time, in milliseconds, of a memcpy of a height x width array
// of int32 between two page-aligned buffers that are already in memory:
// about the least any pass over an image's pixels can cost on this machine.
// 0 when the buffers cannot be had.
double memcpy_floor_ms(int32_t height, int32_t width);
