#include "tools/report/floor.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

double memcpy_floor_ms(int32_t height, int32_t width) {
    if (height <= 0 || width <= 0) return 0;
    const size_t count = size_t(height) * size_t(width);
    // Both arrays start on a page boundary, as large image blocks do: a copy
    // to a destination a few bytes off its alignment can take several times
    // longer on some processors, which would say nothing about the image.
    const size_t bytes = (count * sizeof(int32_t) + 4095) / 4096 * 4096;
    using Block = std::unique_ptr<int32_t, void (*)(void*)>;
    const Block sourceBlock(static_cast<int32_t*>(std::aligned_alloc(4096, bytes)), std::free);
    const Block targetBlock(static_cast<int32_t*>(std::aligned_alloc(4096, bytes)), std::free);
    if (!sourceBlock || !targetBlock) return 0;
    int32_t* const source = sourceBlock.get();
    int32_t* const target = targetBlock.get();
    for (size_t k = 0; k < count; ++k) source[k] = int32_t(k & 1);
    std::memcpy(target, source, count * sizeof(int32_t));  // first touch of every page

    using Clock = std::chrono::steady_clock;
    double best = 1e300;
    const Clock::time_point start = Clock::now();
    // At least 10 copies and a quarter of a second, at most 200 copies.
    for (int rep = 0; rep < 200; ++rep) {
        const Clock::time_point before = Clock::now();
        std::memcpy(target, source, count * sizeof(int32_t));
        asm volatile("" : : "r"(target) : "memory");  // the copy must happen
        const Clock::time_point after = Clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(after - before).count());
        if (rep >= 9 && after - start > std::chrono::milliseconds(250)) break;
    }
    return best;
}
