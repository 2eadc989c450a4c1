// Preloaded into the driver: the wall clock steps a day forward once the
// file named by STEP_CLOCK_MARK exists, as a clock set by hand or by NTP
// steps while a batch runs. Every reading of the wall clock after the step
// (clock_gettime's realtime clocks, gettimeofday, time) is a day ahead;
// the monotonic clocks run on untouched.
// Built without sanitizers: a preloaded library would come before their
// runtime.

#include <dlfcn.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace {

constexpr time_t kStep = 24 * 60 * 60;

bool stepped() {
    static bool done = false;
    if (!done) {
        const char* mark = std::getenv("STEP_CLOCK_MARK");
        done = mark && access(mark, F_OK) == 0;
    }
    return done;
}

bool isWall(clockid_t clock) { return clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE || clock == CLOCK_TAI; }

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int clock_gettime(clockid_t clock, timespec* reading) noexcept {
    static const auto real = next<int (*)(clockid_t, timespec*)>("clock_gettime");
    const int result = real(clock, reading);
    if (result == 0 && isWall(clock) && stepped()) reading->tv_sec += kStep;
    return result;
}

int gettimeofday(timeval* reading, void* zone) noexcept {
    static const auto real = next<int (*)(timeval*, void*)>("gettimeofday");
    const int result = real(reading, zone);
    if (result == 0 && stepped()) reading->tv_sec += kStep;
    return result;
}

time_t time(time_t* reading) noexcept {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (reading) *reading = now.tv_sec;
    return now.tv_sec;
}
}
