/*
 * Finds the shortest time of copying an image-sized int32 array, and tells beforehand when the two
 * arrays would be too large. The intended path is available_memory_bytes into floor_refusal, then
 * memcpy_floor_ms if the refusal is empty, because memcpy_floor_ms does not test the size limits
 * itself. It prepares the buffers and passes a single timed copy to fastest_copy_ms, which decides
 * how often to repeat it.
 */
#include "tools/report/floor.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

std::string floor_refusal(int32_t height, int32_t width, uint64_t availableBytes) {
    if (height <= 0 || width <= 0) return "no pixels";
    const int64_t pixels = int64_t(height) * width;
    const std::string size = std::to_string(width) + " × " + std::to_string(height);
    if (pixels > kFloorMaxPixels)
        return size + " pixels is over the " + std::to_string(kFloorMaxPixels) + " pixels whose copy is timed";
    // Two arrays of 4-byte pixels: 4000 × 3000 needs 96,000,000 bytes, so it is refused when fewer
    // than 192,000,000 are available. Exactly half is still accepted.
    const uint64_t needed = 2 * uint64_t(pixels) * sizeof(int32_t);
    if (availableBytes > 0 && needed > availableBytes / 2)
        return size + " pixels needs " + std::to_string(needed >> 20) + " MiB, over half of the " +
               std::to_string(availableBytes >> 20) + " MiB available";
    return "";
}

uint64_t available_memory_bytes() {
    std::ifstream info("/proc/meminfo");
    for (std::string line; std::getline(info, line);)
        if (line.rfind("MemAvailable:", 0) == 0) {
            std::istringstream fields(line.substr(13));
            uint64_t kib = 0;
            if (fields >> kib) return kib * 1024;
        }
    return 0;
}

double fastest_copy_ms(const std::function<double()>& timedCopy) {
    double best = 0, total = 0;
    for (int rep = 0; rep < 200; ++rep) {
        const double ms = timedCopy();
        best = rep == 0 ? ms : std::min(best, ms);
        total += ms;
        // The time limit counts from the tenth copy on. Copies of 30 ms stop after 10 although 250
        // ms had passed at the ninth, copies of 10 ms stop after 26, and copies of 1 ms run to the
        // cap of 200.
        if (rep >= 9 && total > 250) break;
    }
    return best;
}

double memcpy_floor_ms(int32_t height, int32_t width) {
    if (height <= 0 || width <= 0) return 0;
    const size_t count = size_t(height) * size_t(width);
    // Both arrays start on a page boundary, as large image blocks do: a copy
    // to a destination a few bytes off its alignment can take several times
    // longer on some processors, which would say nothing about the image.
    const size_t bytes = (count * sizeof(int32_t) + 4095) / 4096 * 4096;
    using Block = std::unique_ptr<int32_t, void (*)(void*)>;
    // aligned_alloc takes a size that is a multiple of the alignment, hence the rounding up: 1025
    // pixels are 4100 bytes and get 8192. The memory must go back through free, not delete.
    const Block sourceBlock(static_cast<int32_t*>(std::aligned_alloc(4096, bytes)), std::free);
    const Block targetBlock(static_cast<int32_t*>(std::aligned_alloc(4096, bytes)), std::free);
    if (!sourceBlock || !targetBlock) return 0;
    int32_t* const source = sourceBlock.get();
    int32_t* const target = targetBlock.get();
    // Writing the source gives it real pages of its own before timing starts; pages never written
    // could all be backed by one shared zero page and make the copy look too cheap.
    for (size_t k = 0; k < count; ++k) source[k] = int32_t(k & 1);
    std::memcpy(target, source, count * sizeof(int32_t));  // first touch of every page

    using Clock = std::chrono::steady_clock;
    return fastest_copy_ms([&] {
        const Clock::time_point before = Clock::now();
        std::memcpy(target, source, count * sizeof(int32_t));
        asm volatile("" : : "r"(target) : "memory");  // the copy must happen
        const Clock::time_point after = Clock::now();
        return std::chrono::duration<double, std::milli>(after - before).count();
    });
}
