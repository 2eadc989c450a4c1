#pragma once

// Hardware counters of this process through perf_event_open(2): one group,
// counting user-space events only, switched on and off around the clocked
// interval of a probed routine. Virtual machines often offer none.

#include <cstdint>
#include <string>
#include <vector>

struct CounterEvent {
    const char* name;
    uint32_t type;    // PERF_TYPE_*
    uint64_t config;  // PERF_COUNT_*
};

// Cycles, instructions and branch misses.
std::vector<CounterEvent> hardware_events();

class CounterGroup {
public:
    // Opens every event of `events` as one group; when the kernel refuses
    // one, nothing stays open and why() tells.
    explicit CounterGroup(const std::vector<CounterEvent>& events);
    ~CounterGroup();
    CounterGroup(const CounterGroup&) = delete;
    CounterGroup& operator=(const CounterGroup&) = delete;

    bool available() const { return !fds_.empty(); }
    const std::string& why() const { return why_; }
    const std::vector<CounterEvent>& events() const { return events_; }

    void start();  // resets and enables the group
    void stop();
    // The values counted between start() and stop(), in event order; empty
    // when they cannot be read or the events were multiplexed (not counted
    // the whole time).
    std::vector<uint64_t> read() const;

private:
    std::vector<CounterEvent> events_;
    std::vector<int> fds_;
    std::string why_;
};
