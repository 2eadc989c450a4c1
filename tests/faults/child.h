#pragma once

// Runs a program as a child process in a given folder, with a given standard
// input, extra environment and file-size limit, optionally killing it with
// SIGKILL after a delay, and reports what it printed, how it ended and, when
// started through the peak_rss tool, its peak resident memory.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

struct ChildOptions {
    std::string dir;                  // working folder; empty: this process's
    std::string input;                // standard input
    std::vector<std::string> env;     // NAME=value entries added to the environment
    long fileSizeLimit = -1;          // RLIMIT_FSIZE in bytes; -1: unchanged
    long killAfterMs = -1;            // SIGKILL after this many milliseconds; -1: never
    std::string peakRss;              // path of the peak_rss tool: measure the peak through it
};

struct ChildRun {
    std::string out, err;
    int exitStatus = -1;  // when it exited
    int signal = 0;       // when a signal ended it
    long peakKb = -1;     // peak resident set size in KiB, when measured
    bool started = false;
};

namespace child_detail {

inline std::string contents(int fd) {
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buffer[65536];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(got));
    return text;
}

}  // namespace child_detail

inline ChildRun runChild(const std::vector<std::string>& argv, const ChildOptions& options = {}) {
    ChildRun run;
    // Standard input from a memory file; the outputs through pipes, which
    // no file-size limit touches, drained while the child runs.
    const int in = memfd_create("stdin", MFD_CLOEXEC);
    int out[2], err[2];
    if (in < 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return run;
    if (write(in, options.input.data(), options.input.size()) != ssize_t(options.input.size())) return run;
    lseek(in, 0, SEEK_SET);

    // The peak is reported in a memory file that the tool writes through /proc.
    const int report = options.peakRss.empty() ? -1 : memfd_create("peak", 0);
    std::vector<std::string> command = argv;
    if (report >= 0)
        command.insert(command.begin(), {options.peakRss, "/proc/" + std::to_string(getpid()) + "/fd/" +
                                                              std::to_string(report)});
    std::vector<char*> args;
    for (const auto& arg : command) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) return run;
    if (pid == 0) {
        dup2(in, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        signal(SIGPIPE, SIG_DFL);
        signal(SIGXFSZ, SIG_IGN);  // a write past the size limit fails instead
        if (!options.dir.empty() && chdir(options.dir.c_str()) != 0) _exit(126);
        for (const auto& entry : options.env) putenv(const_cast<char*>(entry.c_str()));
        if (options.fileSizeLimit >= 0) {
            const rlimit limit{rlim_t(options.fileSizeLimit), rlim_t(options.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execv(args[0], args.data());
        _exit(127);
    }
    run.started = true;
    close(out[1]);
    close(err[1]);

    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    auto elapsedMs = [&] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
    };
    bool killed = options.killAfterMs < 0;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&run.out, &run.err};
    for (int open = 2; open > 0;) {
        const int wait = killed ? -1 : int(std::max(0L, options.killAfterMs - elapsedMs()));
        const int ready = poll(fds, 2, wait);
        if (ready < 0 && errno != EINTR) break;
        if (!killed && elapsedMs() >= options.killAfterMs) {
            kill(pid, SIGKILL);
            killed = true;
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            const ssize_t got = read(fds[k].fd, buffer, sizeof buffer);
            if (got > 0) {
                texts[k]->append(buffer, size_t(got));
            } else {
                close(fds[k].fd);
                fds[k].fd = -1;
                --open;
            }
        }
    }
    // Outputs closed before the deadline: the kill still comes then, unless it has ended.
    int status = 0;
    pid_t ended = 0;
    while (!killed && (ended = waitpid(pid, &status, WNOHANG)) == 0) {
        if (elapsedMs() >= options.killAfterMs) {
            kill(pid, SIGKILL);
            killed = true;
        } else {
            const timespec pause{0, 1000000};
            nanosleep(&pause, nullptr);
        }
    }
    while (ended != pid && (ended = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    if (report >= 0) {
        const std::string figure = child_detail::contents(report);
        if (!figure.empty()) run.peakKb = std::strtol(figure.c_str(), nullptr, 10);
        close(report);
    }
    for (const pollfd& fd : fds)
        if (fd.fd >= 0) close(fd.fd);
    close(in);
    return run;
}
