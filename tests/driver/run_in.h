#pragma once

// Runs a program with a given working directory and standard input, and
// collects its standard output, standard error and exit status. Standard
// error can be a pseudo-terminal, for output that is kept for terminals only.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

struct DriverRun {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or -1 when it did not exit normally
};

namespace run_in_detail {

inline std::string readAll(int fd) {
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buffer[65536];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(got));
    return text;
}

}  // namespace run_in_detail

inline DriverRun runIn(const std::string& dir, const std::vector<std::string>& argv, const std::string& input,
                       bool errOnTerminal = false) {
    DriverRun result;
    // Memory files: nothing lands in the folders the tests look at.
    const int in = memfd_create("stdin", 0), out = memfd_create("stdout", 0), err = memfd_create("stderr", 0);
    if (in < 0 || out < 0 || err < 0) return result;
    for (size_t put = 0; put < input.size();) {
        const ssize_t n = write(in, input.data() + put, input.size() - put);
        if (n <= 0) return result;
        put += size_t(n);
    }
    lseek(in, 0, SEEK_SET);

    int master = -1, slave = -1;
    if (errOnTerminal) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return result;
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        if (slave < 0) return result;
        termios raw;
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);  // bytes as written, no "\n" to "\r\n"
        tcsetattr(slave, TCSANOW, &raw);
    }

    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(errOnTerminal ? slave : err, 2);
        for (int fd : {in, out, err, master, slave})
            if (fd > 2) close(fd);
        execv(args[0], args.data());
        _exit(127);
    }
    close(in);
    if (errOnTerminal) {
        close(slave);
        // Drained while the program runs, so it never blocks on a full
        // terminal; reading fails once no process holds the terminal.
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got > 0) result.err.append(buffer, size_t(got));
            else if (got < 0 && errno == EINTR) continue;
            else break;
        }
        close(master);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = run_in_detail::readAll(out);
    if (!errOnTerminal) result.err = run_in_detail::readAll(err);
    close(out);
    close(err);
    return result;
}
