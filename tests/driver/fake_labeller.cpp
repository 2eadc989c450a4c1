// Stand-in labeller for the driver tests, installed under the six program
// names. It appends its arguments, tab-separated, as one line to calls.log in
// its working directory, then behaves as the base name of its input says:
//   ms<number>...  prints <number> as "%.6lf"
//   each...        prints its program's table index + 1 (Varnel 1 ... Mirran 6)
//   trailing...    prints 4.25 followed by more text
//   onenan...      prints 2, except on its 20th run (counted in onenan.count),
//                  where it prints garbage
//   garbage...     prints "xyz\n"
//   silent...      prints nothing, exit status 0
//   exit...        prints nothing, exit status 3
//   signal...      is killed by SIGTERM
//   termcheck...   asked for a label image, leaves a file beside it, sends
//                  SIGTERM to its parent and sleeps 30 s; prints 1 otherwise
//   hangterm...    not asked for a label image, makes hangterm.tmp in its
//                  working folder, which it removes on SIGTERM, and sleeps
//                  30 s; prints 1 otherwise
//   hangdeaf...    the same without the file, ignoring SIGTERM
//   mutate...      as Quelto, turns the input's last '0' into '1' before it
//                  prints 1
//   vanish...      as Quelto, removes the input before it prints 1
//   pidwait...     in a timed run (no label image asked), writes its process
//                  id to waiting.pid in its working folder and waits until a
//                  file "go" is there (20 s at most), then prints 1
//   checkwait...   the same in a cross-check run (a label image asked)
//   partial...     writes "partial: no line end" to standard error with no
//                  line feed, then prints 1
//   noisy...       writes a line to standard error and reads a byte of
//                  standard input (a terminal's, in its test), then prints 1
//   steady<ms>...  prints <ms> times a jitter of up to 2% that its n-th run
//                  (counted per program in steady.PROGRAM.count) takes from
//                  n and the program's name, times $FAKE_SCALE_PROGRAM when
//                  that is set: a stand-in for a program some percent slower
// Anything else prints 1. Given an output name as well, it writes a label
// image of the input (under FAKE_BASE_DIR) with one component.

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "programs/programs.h"
#include "tests/support/fake_labels.h"

namespace {

bool starts(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

int programIndex(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    return program_index(name);
}

int nextRun(const char* counterFile) {
    int runs = 0;
    if (FILE* in = std::fopen(counterFile, "r")) {
        if (std::fscanf(in, "%d", &runs) != 1) runs = 0;
        std::fclose(in);
    }
    if (FILE* out = std::fopen(counterFile, "w")) {
        std::fprintf(out, "%d", runs + 1);
        std::fclose(out);
    }
    return runs + 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (FILE* log = std::fopen("calls.log", "a")) {
        for (int k = 0; k < argc; ++k) std::fprintf(log, "%s%s", k ? "\t" : "", argv[k]);
        std::fputc('\n', log);
        std::fclose(log);
    }
    if (argc < 2) return 0;
    if (argc == 3) writeOneComponentLabels(std::string(FAKE_BASE_DIR) + argv[1], std::string(FAKE_BASE_DIR) + argv[2]);
    const char* slash = std::strrchr(argv[1], '/');
    const char* name = slash ? slash + 1 : argv[1];

    if (starts(name, "ms")) {
        std::printf("%.6lf", std::strtod(name + 2, nullptr));
    } else if (starts(name, "each")) {
        std::printf("%.6lf", programIndex(argv[0]) + 1.0);
    } else if (starts(name, "trailing")) {
        std::printf("4.250000\n7.5 more");
    } else if (starts(name, "onenan")) {
        std::printf(nextRun("onenan.count") == 20 ? "bad" : "2.000000");
    } else if (starts(name, "garbage")) {
        std::printf("xyz\n");
    } else if (starts(name, "silent")) {
        return 0;
    } else if (starts(name, "exit")) {
        return 3;
    } else if (starts(name, "signal")) {
        std::raise(SIGTERM);
    } else if (starts(name, "termcheck") && argc == 3) {
        if (FILE* left = std::fopen((std::string(FAKE_BASE_DIR) + argv[2] + ".left").c_str(), "w")) std::fclose(left);
        kill(getppid(), SIGTERM);
        sleep(30);
    } else if (starts(name, "hangterm") && argc == 2) {
        if (FILE* temporary = std::fopen("hangterm.tmp", "w")) std::fclose(temporary);
        signal(SIGTERM, [](int) {
            unlink("hangterm.tmp");
            _exit(1);
        });
        sleep(30);
    } else if (starts(name, "hangdeaf") && argc == 2) {
        signal(SIGTERM, SIG_IGN);
        for (int slept = 0; slept < 30; ++slept) sleep(1);
    } else if (starts(name, "mutate")) {
        if (programIndex(argv[0]) == 4) {
            const std::string path = std::string(FAKE_BASE_DIR) + argv[1];
            std::string text;
            if (FILE* in = std::fopen(path.c_str(), "r")) {
                for (int ch; (ch = std::fgetc(in)) != EOF;) text += char(ch);
                std::fclose(in);
            }
            const size_t last = text.rfind('0');
            if (last != std::string::npos) text[last] = '1';
            if (FILE* out = std::fopen(path.c_str(), "w")) {
                std::fputs(text.c_str(), out);
                std::fclose(out);
            }
        }
        std::printf("%.6lf", 1.0);
    } else if (starts(name, "vanish")) {
        if (programIndex(argv[0]) == 4) unlink((std::string(FAKE_BASE_DIR) + argv[1]).c_str());
        std::printf("%.6lf", 1.0);
    } else if ((starts(name, "pidwait") && argc == 2) || (starts(name, "checkwait") && argc == 3)) {
        if (FILE* out = std::fopen("waiting.pid.tmp", "w")) {
            std::fprintf(out, "%d", static_cast<int>(getpid()));
            std::fclose(out);
            std::rename("waiting.pid.tmp", "waiting.pid");
        }
        for (int waited = 0; waited < 2000 && access("go", F_OK) != 0; ++waited) usleep(10000);
        std::printf("%.6lf", 1.0);
    } else if (starts(name, "partial")) {
        std::fputs("partial: no line end", stderr);
        std::printf("%.6lf", 1.0);
    } else if (starts(name, "steady")) {
        const char* slash0 = std::strrchr(argv[0], '/');
        const std::string program = slash0 ? slash0 + 1 : argv[0];
        const int run = nextRun(("steady." + program + ".count").c_str());
        const double jitter = 1 + 0.005 * double((run * 3 + int(program.size())) % 5);
        const char* scale = std::getenv(("FAKE_SCALE_" + program).c_str());
        std::printf("%.6lf", std::strtod(name + 6, nullptr) * jitter * (scale ? std::strtod(scale, nullptr) : 1.0));
    } else if (starts(name, "noisy")) {
        std::fputs("noisy: a word on standard error\n", stderr);
        char byte;
        if (read(STDIN_FILENO, &byte, 1) < 0) std::perror("noisy: standard input");
        std::printf("%.6lf", 1.0);
    } else {
        std::printf("%.6lf", 1.0);
    }
    return 0;
}
