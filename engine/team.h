#pragma once

// A team of threads started ahead of a timed region: run(body) starts
// body(1) .. body(size - 1) on threads of their own, waits until every one of
// them is running, calls `before` (the clock's start), then runs body(0) on
// the calling thread and returns when all have ended. The bodies meet at
// sync() between their steps.

#include <barrier>
#include <cstddef>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

class Team {
public:
    explicit Team(int size) : size_(size < 1 ? 1 : size), sync_(size_) {}

    int size() const { return size_; }

    // Every member waits here until all have come.
    void sync() { sync_.arrive_and_wait(); }

    // False, with nothing run, when the threads cannot all be started;
    // failure() then says why, in the system's words.
    template <class Before, class Body>
    bool run(Before&& before, Body&& body) {
        std::vector<std::thread> members;
        bool started = true;
        try {
            members.reserve(static_cast<size_t>(size_ - 1));
            for (int k = 1; k < size_; ++k)
                members.emplace_back([this, &body, &started, k] {
                    sync();  // all started
                    if (!started) return;
                    sync();  // the clock is running
                    body(k);
                });
        } catch (const std::system_error& error) {
            started = false;
            failure_ = error.code().message();
        } catch (const std::bad_alloc&) {
            started = false;
            failure_ = "out of memory";
        }
        // Those that never started leave the team, so the others pass the
        // first meeting and see `started`.
        for (auto missing = static_cast<size_t>(size_ - 1) - members.size(); missing > 0; --missing)
            sync_.arrive_and_drop();
        sync();
        if (started) {
            before();
            sync();
            body(0);
        }
        for (std::thread& member : members) member.join();
        return started;
    }

    const std::string& failure() const { return failure_; }

private:
    int size_;
    std::string failure_;
    std::barrier<> sync_;
};
