#pragma once

// Runs a program as a child process, directly (no shell), and reports what it
// printed and how it ended. Options: a working folder, a standard input,
// extra environment, file-size and address-space limits, a signal sent after
// a delay, standard
// error on a pseudo-terminal (for output kept for terminals only), or
// standard input and error on a pseudo-terminal that is the child's
// controlling terminal with `stty tostop` set, and, when started through the
// peak_rss tool, its peak resident memory.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

struct ProcessOptions {
    std::string dir;               // working folder; empty: this process's
    std::string input;             // standard input
    std::vector<std::string> env;  // NAME=value entries added to the environment
    long fileSizeLimit = -1;       // RLIMIT_FSIZE in bytes; -1: unchanged
    bool fileSizeSignal = false;   // leave SIGXFSZ as it is (a write past the limit kills), not ignored
    long addressSpaceLimit = -1;   // RLIMIT_AS in bytes; -1: unchanged
    long signalAfterMs = -1;       // send `signalToSend` after this many milliseconds; -1: never
    int signalToSend = SIGKILL;
    bool errOnTerminal = false;  // standard error on a pseudo-terminal
    // Standard input and error on a pseudo-terminal that is the controlling
    // terminal of a new session led by the child, with TOSTOP set: a
    // process of another group of the session that writes to it, or reads
    // it, is stopped by SIGTTOU or SIGTTIN. Implies errOnTerminal.
    bool controllingTerminalTostop = false;
    std::string peakRss;              // path of the peak_rss tool: measure the peak through it
    bool childSignalIgnored = false;  // SIGCHLD ignored, as some parents leave it to what they start
};

struct ProcessResult {
    std::string out, err;
    int status = -1;   // exit status, or -1 when it did not exit normally
    int signal = 0;    // the signal that ended it, or 0
    long peakKb = -1;  // peak resident set size in KiB, when measured
    bool started = false;
    bool signalled = false;  // `signalToSend` was sent
};

namespace process_detail {

inline std::string contents(int fd) {
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buffer[65536];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(got));
    return text;
}

inline void closeAll(std::initializer_list<int> fds) {
    for (int fd : fds)
        if (fd >= 0) close(fd);
}

}  // namespace process_detail

inline ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    using process_detail::closeAll;
    ProcessResult run;
    // Standard input from a memory file, so any amount of it is there at
    // once; the outputs through pipes, which no file-size limit touches,
    // drained while the child runs.
    const int in = memfd_create("stdin", MFD_CLOEXEC);
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    if (in < 0 || pipe2(out, O_CLOEXEC) != 0) {
        closeAll({in, out[0], out[1]});
        return run;
    }
    if (options.errOnTerminal || options.controllingTerminalTostop) {
        // The master is read like a pipe; reading fails once no process
        // holds the terminal.
        err[0] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (err[0] >= 0 && grantpt(err[0]) == 0 && unlockpt(err[0]) == 0)
            err[1] = open(ptsname(err[0]), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (err[1] >= 0) {
            termios raw;
            tcgetattr(err[1], &raw);
            cfmakeraw(&raw);  // bytes as written, no "\n" to "\r\n"
            tcsetattr(err[1], TCSANOW, &raw);
        }
    } else if (pipe2(err, O_CLOEXEC) != 0) {
        err[0] = err[1] = -1;
    }
    bool ready = err[0] >= 0 && err[1] >= 0;
    for (size_t put = 0; ready && put < options.input.size();) {
        const ssize_t n = write(in, options.input.data() + put, options.input.size() - put);
        if (n <= 0) ready = false;
        else put += size_t(n);
    }
    if (!ready) {
        closeAll({in, out[0], out[1], err[0], err[1]});
        return run;
    }
    lseek(in, 0, SEEK_SET);

    // The peak is reported in a memory file that the tool writes through /proc.
    const int report = options.peakRss.empty() ? -1 : memfd_create("peak", 0);
    std::vector<std::string> command = argv;
    if (report >= 0)
        command.insert(command.begin(),
                       {options.peakRss, "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(report)});
    std::vector<char*> args;
    for (const auto& arg : command) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        closeAll({in, out[0], out[1], err[0], err[1], report});
        return run;
    }
    if (pid == 0) {
        dup2(in, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (options.controllingTerminalTostop) {
            // The session leader's group is the terminal's foreground group.
            termios modes;
            if (setsid() < 0 || ioctl(err[1], TIOCSCTTY, 0) != 0 || tcgetattr(err[1], &modes) != 0) _exit(125);
            modes.c_lflag |= TOSTOP;
            if (tcsetattr(err[1], TCSANOW, &modes) != 0) _exit(125);
            dup2(err[1], 0);
        }
        // As from a terminal, whatever this process was started with (a
        // background job ignores SIGINT).
        for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
        if (options.childSignalIgnored) signal(SIGCHLD, SIG_IGN);
        signal(SIGXFSZ,
               options.fileSizeSignal ? SIG_DFL : SIG_IGN);  // ignored: a write past the size limit fails instead
        if (!options.dir.empty() && chdir(options.dir.c_str()) != 0) _exit(126);
        for (const auto& entry : options.env) putenv(const_cast<char*>(entry.c_str()));
        if (options.fileSizeLimit >= 0) {
            const rlimit limit{rlim_t(options.fileSizeLimit), rlim_t(options.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.addressSpaceLimit >= 0) {
            const rlimit limit{rlim_t(options.addressSpaceLimit), rlim_t(options.addressSpaceLimit)};
            setrlimit(RLIMIT_AS, &limit);
        }
        execv(args[0], args.data());
        _exit(127);
    }
    run.started = true;
    closeAll({in, out[1], err[1]});

    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    auto elapsedMs = [&] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
    };
    bool sent = options.signalAfterMs < 0;
    auto sendWhenDue = [&] {
        if (!sent && elapsedMs() >= options.signalAfterMs) {
            kill(pid, options.signalToSend);
            sent = run.signalled = true;
        }
    };
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&run.out, &run.err};
    for (int open = 2; open > 0;) {
        const int wait = sent ? -1 : int(std::max(0L, options.signalAfterMs - elapsedMs()));
        const int polled = poll(fds, 2, wait);
        if (polled < 0 && errno != EINTR) break;
        sendWhenDue();
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            const ssize_t got = read(fds[k].fd, buffer, sizeof buffer);
            if (got > 0) {
                texts[k]->append(buffer, size_t(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[k].fd);
                fds[k].fd = -1;
                --open;
            }
        }
    }
    // Outputs closed before the delay: the signal still comes then, unless
    // the child has ended.
    int status = 0;
    pid_t ended = 0;
    while (!sent && (ended = waitpid(pid, &status, WNOHANG)) == 0) {
        sendWhenDue();
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    while (ended != pid && (ended = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    if (report >= 0) {
        const std::string figure = process_detail::contents(report);
        if (!figure.empty()) run.peakKb = std::strtol(figure.c_str(), nullptr, 10);
        close(report);
    }
    for (const pollfd& fd : fds)
        if (fd.fd >= 0) close(fd.fd);
    return run;
}

inline ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input = {}) {
    ProcessOptions options;
    options.input = input;
    return runProcess(argv, options);
}
