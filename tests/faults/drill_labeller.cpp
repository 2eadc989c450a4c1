// Stand-in labeller for the driver's failure drills, installed under a
// program's name. Its behaviour comes from the environment variable
// DRILL_<name> (name: the base name it was started under); "its time" is its
// program's table index + 1 (Varnel 1 ... Mirran 6) as "%.6lf":
//   unset          prints its time
//   segv           is killed by SIGSEGV
//   silent         prints nothing, exit status 0
//   slow<ms>       sleeps <ms> milliseconds, then prints its time
//   slowonce<ms>   the same on its first run in the folder (marked by
//                  <name>.slept), prints its time at once afterwards
//   print<text>    prints <text> as it is, exit status 0
//   after-exit<n>  prints its time, then exits with status <n>
//   after-segv     prints its time, then is killed by SIGSEGV
//   hang           starts a helper process, prints its time and, like the
//                  helper, sleeps 20 s
//   hang-signal<n> the same, sending signal <n> to its parent first
//   flood          prints its time, then blanks without end
//   linger         starts a helper that holds its standard output for 20 s,
//                  prints its time and ends
//   affinity       prints the one CPU it may run on as its time, or "several"
//   stepping<ms>   on its first run in the folder, creates clock.step there
//                  (the mark on which a preloaded stepping clock steps),
//                  prints its time and sleeps <ms> milliseconds before it
//                  ends; prints its time at once afterwards
// Before it sleeps, a hanging stand-in appends its process id and its
// helper's, a line each, to <name>.pids in the working folder; a lingering
// one appends its helper's.
// Given an output name as well, it writes a label image of the input (under
// FAKE_BASE_DIR) with one component before it prints its time.
// Built without sanitizers, whose handlers would turn the signal into an exit.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "programs/programs.h"
#include "tests/support/fake_labels.h"

namespace {

void pause_ms(long ms) {
    const timespec pause{ms / 1000, (ms % 1000) * 1000000};
    nanosleep(&pause, nullptr);
}

void record_pid(const std::string& name, pid_t id) {
    const int file = open((name + ".pids").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const std::string line = std::to_string(id) + "\n";
    if (file >= 0 && write(file, line.data(), line.size()) != ssize_t(line.size())) std::perror("pids");
    if (file >= 0) close(file);
}

// A helper in the same process group that sleeps 20 s, holding the
// standard output and error it inherits; recorded before this returns.
void start_helper(const std::string& name) {
    const pid_t helper = fork();
    if (helper == 0) {
        pause_ms(20000);
        _exit(0);
    }
    if (helper > 0) record_pid(name, helper);
}

bool starts(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

int main(int argc, char** argv) {
    const char* slash = std::strrchr(argv[0], '/');
    const std::string name = slash ? slash + 1 : argv[0];
    const int index = program_index(name);
    auto print_time = [&] {
        if (argc == 3)
            writeOneComponentLabels(std::string(FAKE_BASE_DIR) + argv[1], std::string(FAKE_BASE_DIR) + argv[2]);
        std::printf("%.6lf", index + 1.0);
        std::fflush(stdout);
    };

    const char* mode = std::getenv(("DRILL_" + name).c_str());
    const std::string behaviour = mode ? mode : "";
    if (behaviour == "segv") {
        signal(SIGSEGV, SIG_DFL);
        raise(SIGSEGV);
    } else if (behaviour == "silent") {
        return 0;
    } else if (starts(behaviour, "slowonce")) {
        const std::string mark = name + ".slept";
        if (access(mark.c_str(), F_OK) != 0) {
            if (FILE* file = std::fopen(mark.c_str(), "w")) std::fclose(file);
            pause_ms(std::strtol(behaviour.c_str() + 8, nullptr, 10));
        }
    } else if (starts(behaviour, "slow")) {
        pause_ms(std::strtol(behaviour.c_str() + 4, nullptr, 10));
    } else if (starts(behaviour, "print")) {
        std::fputs(behaviour.c_str() + 5, stdout);
        return 0;
    } else if (starts(behaviour, "after-exit")) {
        print_time();
        return int(std::strtol(behaviour.c_str() + 10, nullptr, 10));
    } else if (behaviour == "after-segv") {
        print_time();
        signal(SIGSEGV, SIG_DFL);
        raise(SIGSEGV);
    } else if (starts(behaviour, "hang")) {
        record_pid(name, getpid());
        start_helper(name);
        print_time();
        if (starts(behaviour, "hang-signal")) kill(getppid(), int(std::strtol(behaviour.c_str() + 11, nullptr, 10)));
        pause_ms(20000);
        return 0;
    } else if (behaviour == "flood") {
        print_time();
        const std::string blanks(4096, ' ');
        while (std::fwrite(blanks.data(), 1, blanks.size(), stdout) == blanks.size()) {
        }
        return 0;
    } else if (starts(behaviour, "stepping")) {
        if (access("clock.step", F_OK) != 0) {
            if (FILE* file = std::fopen("clock.step", "w")) std::fclose(file);
            print_time();
            pause_ms(std::strtol(behaviour.c_str() + 8, nullptr, 10));
            return 0;
        }
    } else if (behaviour == "linger") {
        start_helper(name);
    } else if (behaviour == "affinity") {
        cpu_set_t cpus;
        if (sched_getaffinity(0, sizeof cpus, &cpus) != 0 || CPU_COUNT(&cpus) != 1) {
            std::printf("several");
            return 0;
        }
        for (size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &cpus)) std::printf("%.6lf", double(cpu));
        return 0;
    }
    print_time();
    return 0;
}
