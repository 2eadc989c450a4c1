#include "machine/floor.h"

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "common/parse.h"

std::string floor_refusal(int32_t height, int32_t width, uint64_t availableBytes, uint64_t cacheBytes) {
    if (height <= 0 || width <= 0) return "no pixels";
    const int64_t pixels = int64_t(height) * width;
    const std::string size = std::to_string(width) + " × " + std::to_string(height);
    if (pixels > kFloorMaxPixels)
        return size + " pixels is over the " + std::to_string(kFloorMaxPixels) + " pixels whose copy is timed";
    // An array under a page takes whole cache lines (memcpy_floor_ms).
    uint64_t arrayBytes = uint64_t(pixels) * sizeof(int32_t);
    if (arrayBytes < 4096) arrayBytes = (arrayBytes + 63) / 64 * 64;
    const uint64_t needed = 2 * arrayBytes * copy_pairs(arrayBytes, cacheBytes);
    if (availableBytes > 0 && needed > availableBytes / 2)
        return size + " pixels needs " + std::to_string(needed >> 20) + " MiB, over half of the " +
               std::to_string(availableBytes >> 20) + " MiB available";
    return "";
}

bool parse_cache_size(std::string_view text, uint64_t& bytes) {
    const char unit = text.empty() ? '\0' : text.back();
    const int shift = unit == 'K' ? 10 : unit == 'M' ? 20 : unit == 'G' ? 30 : 0;
    if (shift > 0) text.remove_suffix(1);
    uint64_t amount = 0;
    if (!parse_number(text, amount) || amount > (UINT64_MAX >> shift)) return false;
    bytes = amount << shift;
    return true;
}

uint64_t last_level_cache_bytes() {
    uint64_t largest = 0;
    int highest = 0;
    for (int index = 0; index < 16; ++index) {
        const std::string at = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/";
        std::ifstream levelFile(at + "level"), sizeFile(at + "size");
        int level = 0;
        std::string size;  // "32768K"
        if (!(levelFile >> level) || !(sizeFile >> size)) continue;
        uint64_t bytes = 0;
        if (!parse_cache_size(size, bytes)) continue;
        if (level > highest || (level == highest && bytes > largest)) {
            highest = level;
            largest = bytes;
        }
    }
    return largest;
}

uint64_t copy_pairs(uint64_t arrayBytes, uint64_t cacheBytes) {
    if (arrayBytes == 0 || cacheBytes <= arrayBytes) return 1;
    return (cacheBytes + arrayBytes - 1) / arrayBytes;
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
        if (rep >= 9 && total > 250) break;
    }
    return best;
}

double memcpy_floor_ms(int32_t height, int32_t width, uint64_t cacheBytes) {
    if (height <= 0 || width <= 0) return 0;
    const size_t count = size_t(height) * size_t(width);
    // An array of a page or more starts on a page boundary, as large image
    // blocks do: a copy to a destination a few bytes off its alignment can
    // take several times longer on some processors, which would say nothing
    // about the image. Smaller ones share pages, each on a cache line of its
    // own: a page each would make the thousands of pairs that a tiny image
    // needs to miss the cache take hundreds of MiB.
    const size_t used = count * sizeof(int32_t);
    const size_t align = used >= 4096 ? 4096 : 64;
    const size_t bytes = (used + align - 1) / align * align;
    // What a copy moves through the cache is whole lines: a small array's
    // pairs are counted in them.
    const size_t pairs = size_t(copy_pairs(align == 64 ? bytes : used, cacheBytes));
    using Block = std::unique_ptr<int32_t, void (*)(void*)>;
    const Block pool(static_cast<int32_t*>(std::aligned_alloc(4096, (2 * pairs * bytes + 4095) / 4096 * 4096)),
                     std::free);
    if (!pool) return 0;
    const size_t stride = bytes / sizeof(int32_t);  // cells from one array to the next
    // Pair k copies array 2k to array 2k + 1. Every page is touched here, in
    // the order the copies then take, so the first timed copy finds its
    // arrays as far out of the cache as the later ones.
    for (size_t pair = 0; pair < pairs; ++pair) {
        int32_t* const source = pool.get() + 2 * pair * stride;
        for (size_t k = 0; k < count; ++k) source[k] = int32_t(k & 1);
        std::memcpy(source + stride, source, count * sizeof(int32_t));
    }

    using Clock = std::chrono::steady_clock;
    size_t next = 0;
    return fastest_copy_ms([&] {
        int32_t* const source = pool.get() + 2 * next * stride;
        next = (next + 1) % pairs;
        const Clock::time_point before = Clock::now();
        std::memcpy(source + stride, source, count * sizeof(int32_t));
        asm volatile("" : : "r"(source) : "memory");  // the copy must happen
        const Clock::time_point after = Clock::now();
        return std::chrono::duration<double, std::milli>(after - before).count();
    });
}

namespace {

// A team of threads started ahead of the clock, as the parallel labellers
// start theirs: every member is running and waiting before `before` takes
// the time, and body(k) runs on member k, member 0 on the calling thread.
// False, with nothing run, when the threads cannot all be started.
template <class Before, class Body>
bool run_team(int size, Before&& before, Body&& body) {
    std::barrier<> meet(size);
    std::vector<std::thread> members;
    bool started = true;
    try {
        members.reserve(static_cast<size_t>(size - 1));
        for (int k = 1; k < size; ++k)
            members.emplace_back([&, k] {
                meet.arrive_and_wait();  // all started
                if (!started) return;
                meet.arrive_and_wait();  // the clock is running
                body(k, meet);
            });
    } catch (const std::system_error&) {
        started = false;
    } catch (const std::bad_alloc&) {
        started = false;
    }
    for (auto missing = static_cast<size_t>(size - 1) - members.size(); missing > 0; --missing) meet.arrive_and_drop();
    meet.arrive_and_wait();
    if (started) {
        before();
        meet.arrive_and_wait();
        body(0, meet);
    }
    for (std::thread& member : members) member.join();
    return started;
}

}  // namespace

double parallel_copy_ms(int32_t height, int32_t width, int threads) {
    if (height <= 0 || width <= 0 || threads < 1) return 0;
    const size_t count = size_t(height) * size_t(width);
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
    bool ran = true;
    // Starting the threads costs more than a small image's copy: besides the
    // copies' own quarter of a second, a twentieth of one spent on the
    // repeats, thread starts and all, is enough once ten copies are in.
    const Clock::time_point start = Clock::now();
    int repeats = 0;
    double best = 0;
    for (; repeats < 200 && ran; ++repeats) {
        if (repeats >= 10 && std::chrono::duration<double>(Clock::now() - start).count() > 0.05) break;
        Clock::time_point before, after;
        ran = ran && run_team(
                         threads, [&] { before = Clock::now(); },
                         [&](int k, std::barrier<>& meet) {
                             const size_t from = count * size_t(k) / size_t(threads);
                             const size_t to = count * size_t(k + 1) / size_t(threads);
                             std::memcpy(target + from, source + from, (to - from) * sizeof(int32_t));
                             asm volatile("" : : "r"(target) : "memory");
                             meet.arrive_and_wait();
                             if (k == 0) after = Clock::now();
                         });
        if (!ran) break;
        const double ms = std::chrono::duration<double, std::milli>(after - before).count();
        best = repeats == 0 ? ms : std::min(best, ms);
    }
    return ran ? best : 0;
}
