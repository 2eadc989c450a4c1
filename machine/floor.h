#pragma once

// The memory-copy floor: the shortest time of a memcpy of an image's int32
// array, about the least any pass over an image's pixels can cost. Every
// size is timed the same way, from and to memory out of the cache: a copy of
// arrays that fit in the last-level cache would otherwise be timed in cache
// and a larger one from memory, two different measures on one axis.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The copy by several threads, the labellers' threads' bound: parallel_copy_ms.

// The largest image whose floor is timed: 16384 x 16384 pixels, two arrays
// of 1 GiB. A results line may claim up to 2^31 - 1 pixels, which would
// take two arrays of 8 GiB.
constexpr int64_t kFloorMaxPixels = int64_t(16384) * 16384;

// Why the floor of a height x width image is not timed, or "" when it can
// be: over kFloorMaxPixels, or its two arrays would take more than half of
// `availableBytes` (0: not known, then only the pixel cap holds).
// `cacheBytes` is the last-level cache the copies must miss (0: none), which
// can take several pairs of arrays for a small image (copy_pairs).
std::string floor_refusal(int32_t height, int32_t width, uint64_t availableBytes, uint64_t cacheBytes = 0);

// The size of the largest cache of CPU 0 (its highest level), from the
// kernel's description; 0 when the kernel shows none. A cache whose size
// parse_cache_size does not take is passed over.
uint64_t last_level_cache_bytes();

// A cache size as the kernel writes it ("32768K"): decimal digits, then at
// most one unit, K, M or G (times 2^10, 2^20, 2^30). False, with `bytes`
// untouched, for anything else or a size past 64 bits.
bool parse_cache_size(std::string_view text, uint64_t& bytes);

// The last-level cache the floor assumes when the kernel shows none.
constexpr uint64_t kAssumedCacheBytes = uint64_t(128) << 20;

// How many pairs of arrays of `arrayBytes` each the timed copies rotate
// through so that each copy finds both arrays out of a cache of `cacheBytes`:
// between two copies of one pair the others move at least twice the cache
// (as reads and writes of `arrayBytes` each), which leaves none of it there.
// 1 when one copy alone moves that much.
uint64_t copy_pairs(uint64_t arrayBytes, uint64_t cacheBytes);

// The memory the kernel counts as available (MemAvailable), 0 when unknown.
uint64_t available_memory_bytes();

// Repeats `timedCopy` (one copy, returning its time in ms) at least 10 times
// and until the copies add up to a quarter of a second, at most 200 times,
// and returns the shortest time.
double fastest_copy_ms(const std::function<double()>& timedCopy);

// The shortest time, in milliseconds, of a memcpy of a height x width array
// of int32 between two buffers that are already in memory (every page
// touched) but out of a cache of `cacheBytes`: the copies rotate through
// copy_pairs of them. An array of a page or more starts on a page boundary,
// as a large image block does; smaller ones lie side by side on cache-line
// boundaries, so that the pairs a small image needs take about twice the
// cache and not a page each. 0 when the buffers cannot be had; callers
// check floor_refusal first.
double memcpy_floor_ms(int32_t height, int32_t width, uint64_t cacheBytes);

// The shortest time, in ms, of copying a height x width int32 array by
// `threads` threads, each a share of nearly equal length, the threads
// started before the clock and waiting for it as the parallel labellers'
// are: at least 10 copies, and up to 200 while the repeats, thread starts
// included, take less than 50 ms. 0 when the arrays or the threads cannot be
// had.
double parallel_copy_ms(int32_t height, int32_t width, int threads);
