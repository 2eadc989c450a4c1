/*
 * Counts hardware events for the calling thread through Linux perf events, opened as one group so
 * that all of them cover the same stretch of code. The descriptors are kept in event order with
 * the group's leader first, and starting, stopping and reading go through that leader alone. If
 * any event cannot be opened the group is left empty with the reason kept, and the later calls
 * then do nothing or return no values.
 */
#include "tools/labelprofile/counters.h"

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::vector<CounterEvent> hardware_events() {
    return {{"cycles", PERF_TYPE_HARDWARE, PERF_COUNT_HW_CPU_CYCLES},
            {"instructions", PERF_TYPE_HARDWARE, PERF_COUNT_HW_INSTRUCTIONS},
            {"branch_misses", PERF_TYPE_HARDWARE, PERF_COUNT_HW_BRANCH_MISSES}};
}

CounterGroup::CounterGroup(const std::vector<CounterEvent>& events) : events_(events) {
    for (const CounterEvent& event : events_) {
        perf_event_attr attr{};
        attr.size = sizeof attr;
        attr.type = event.type;
        attr.config = event.config;
        attr.disabled = fds_.empty() ? 1 : 0;  // the leader switches the group
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        attr.read_format = PERF_FORMAT_GROUP | PERF_FORMAT_TOTAL_TIME_ENABLED | PERF_FORMAT_TOTAL_TIME_RUNNING;
        const int leader = fds_.empty() ? -1 : fds_.front();
        const long fd = syscall(SYS_perf_event_open, &attr, 0, -1, leader, 0);
        if (fd < 0) {
            // The message is built before the descriptors are closed, as close may change errno.
            why_ = std::string("perf_event_open for ") + event.name + ": " + std::strerror(errno);
            for (int open : fds_) close(open);
            fds_.clear();
            return;
        }
        fds_.push_back(static_cast<int>(fd));
    }
    if (events_.empty()) why_ = "no events asked for";
}

CounterGroup::~CounterGroup() {
    for (int fd : fds_) close(fd);
}

void CounterGroup::start() {
    if (fds_.empty()) return;
    // Reset comes before enable, so each start counts from zero.
    ioctl(fds_.front(), PERF_EVENT_IOC_RESET, PERF_IOC_FLAG_GROUP);
    ioctl(fds_.front(), PERF_EVENT_IOC_ENABLE, PERF_IOC_FLAG_GROUP);
}

void CounterGroup::stop() {
    if (fds_.empty()) return;
    ioctl(fds_.front(), PERF_EVENT_IOC_DISABLE, PERF_IOC_FLAG_GROUP);
}

std::vector<uint64_t> CounterGroup::read() const {
    if (fds_.empty()) return {};
    // nr, time enabled, time running, then one value per event.
    std::vector<uint64_t> buffer(3 + fds_.size());
    const ssize_t got = ::read(fds_.front(), buffer.data(), buffer.size() * sizeof(uint64_t));
    // A short read or an unexpected number of counters gives an empty result, never a partial one.
    if (got != static_cast<ssize_t>(buffer.size() * sizeof(uint64_t)) || buffer[0] != fds_.size()) return {};
    if (buffer[1] != buffer[2]) return {};  // shared with other groups: scaled figures are estimates
    return std::vector<uint64_t>(buffer.begin() + 3, buffer.end());
}
