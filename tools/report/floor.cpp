#include "tools/report/floor.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

double memcpy_floor_ms(int32_t height, int32_t width) {
    if (height <= 0 || width <= 0) return 0;
    const size_t count = size_t(height) * size_t(width);
    std::vector<int32_t> source(count), target(count);
    for (size_t k = 0; k < count; ++k) source[k] = int32_t(k & 1);
    std::memcpy(target.data(), source.data(), count * sizeof(int32_t));  // first touch of every page

    using Clock = std::chrono::steady_clock;
    double best = 1e300;
    const Clock::time_point start = Clock::now();
    // At least 10 copies and a quarter of a second, at most 200 copies.
    for (int rep = 0; rep < 200; ++rep) {
        const Clock::time_point before = Clock::now();
        std::memcpy(target.data(), source.data(), count * sizeof(int32_t));
        asm volatile("" : : "r"(target.data()) : "memory");  // the copy must happen
        const Clock::time_point after = Clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(after - before).count());
        if (rep >= 9 && after - start > std::chrono::milliseconds(250)) break;
    }
    return best;
}
