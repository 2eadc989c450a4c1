#include "common/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/text.h"

extern char** environ;

namespace {

constexpr auto kGrace = std::chrono::seconds(2);
constexpr auto kPoll = std::chrono::milliseconds(5);

// Time that passed in one step of the wait loop is counted up to this much:
// a longer step means that the waiter was stopped (^Z stops the whole job,
// the child with it) or starved, and neither is the child's time.
constexpr auto kLongestStep = std::chrono::milliseconds(500);

// Waits for `pid` for `budget` of counted time; false when it is still
// running then. A wait that fails (the child reaped unseen, with SIGCHLD
// ignored) ends it too, its errno in `result`: the status is then not the
// child's.
bool waitFor(pid_t pid, SpawnResult& result, std::chrono::steady_clock::duration budget) {
    std::chrono::steady_clock::duration counted{};
    auto last = std::chrono::steady_clock::now();
    for (;;) {
        const pid_t got = waitpid(pid, &result.status, WNOHANG);
        if (got == pid) return true;
        if (got < 0 && errno != EINTR) {
            result.waitError = errno;
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        counted += std::min<std::chrono::steady_clock::duration>(now - last, kLongestStep);
        last = now;
        if (counted >= budget) return false;
        std::this_thread::sleep_for(kPoll);
    }
}

void waitForEnd(pid_t pid, SpawnResult& result) {
    while (waitpid(pid, &result.status, 0) < 0)
        if (errno != EINTR) {
            result.waitError = errno;
            return;
        }
}

}  // namespace

bool SpawnResult::succeeded() const {
    return startError == 0 && waitError == 0 && !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

SpawnResult run_and_wait(const SpawnRequest& request) {
    SpawnResult result;
    std::vector<char*> argv;
    for (const std::string& word : request.argv) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!request.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, request.folder.c_str());
    if (request.quiet) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    result.startError = request.searchPath ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                                           : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result.startError != 0) return result;
    if (request.limitSeconds <= 0) {
        waitForEnd(pid, result);
        return result;
    }
    // A year stands for any longer limit, which the clock's count could not hold.
    constexpr double kLongestLimit = 365.0 * 24 * 3600;
    const auto limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::min(request.limitSeconds, kLongestLimit)));
    if (waitFor(pid, result, limit)) return result;
    result.timedOut = true;
    kill(pid, SIGTERM);
    if (waitFor(pid, result, kGrace)) return result;
    kill(pid, SIGKILL);
    waitForEnd(pid, result);
    return result;
}

std::string how_it_ended(const SpawnResult& result, double limitSeconds) {
    if (result.waitError) return std::string("cannot wait for it: ") + std::strerror(result.waitError);
    if (result.timedOut) return "no end within " + significant_text(limitSeconds, 6) + " s";
    if (WIFEXITED(result.status)) return "exit status " + std::to_string(WEXITSTATUS(result.status));
    return "signal " + std::to_string(WTERMSIG(result.status));
}
