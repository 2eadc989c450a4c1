#pragma once

// The memory-copy floor: the shortest time of a memcpy of an image's int32
// array, about the least any pass over an image's pixels can cost.

#include <cstdint>
#include <functional>
#include <string>

// The largest image whose floor is timed: 16384 x 16384 pixels, two arrays
// of 1 GiB. A results line may claim up to 2^31 - 1 pixels, which would
// take two arrays of 8 GiB.
constexpr int64_t kFloorMaxPixels = int64_t(16384) * 16384;

// Why the floor of a height x width image is not timed, or "" when it can
// be: over kFloorMaxPixels, or its two arrays would take more than half of
// `availableBytes` (0: not known, then only the pixel cap holds).
std::string floor_refusal(int32_t height, int32_t width, uint64_t availableBytes);

// The memory the kernel counts as available (MemAvailable), 0 when unknown.
uint64_t available_memory_bytes();

// Repeats `timedCopy` (one copy, returning its time in ms) at least 10 times
// and until the copies add up to a quarter of a second, at most 200 times,
// and returns the shortest time.
double fastest_copy_ms(const std::function<double()>& timedCopy);

// The shortest time, in milliseconds, of a memcpy of a height x width array
// of int32 between two page-aligned buffers that are already in memory.
// 0 when the buffers cannot be had; callers check floor_refusal first.
double memcpy_floor_ms(int32_t height, int32_t width);
