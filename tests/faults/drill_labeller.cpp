// Stand-in labeller for the driver's failure drills, installed under a
// program's name. Its behaviour comes from the environment variable
// DRILL_<name> (name: the base name it was started under):
//   unset     prints its program's table index + 1 (Varnel 1 ... Mirran 6) as "%.6lf"
//   segv      is killed by SIGSEGV
//   silent    prints nothing, exit status 0
//   slow<ms>  sleeps <ms> milliseconds, then prints as when unset
// Built without sanitizers, whose handlers would turn the signal into an exit.

#include <signal.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int, char** argv) {
    const char* slash = std::strrchr(argv[0], '/');
    const std::string name = slash ? slash + 1 : argv[0];
    const char* names[] = {"Varnel", "Dorvik", "sTessal", "Tessal", "Quelto", "Mirran"};
    int index = -1;
    for (int k = 0; k < 6; ++k)
        if (name == names[k]) index = k;

    const char* mode = std::getenv(("DRILL_" + name).c_str());
    const std::string behaviour = mode ? mode : "";
    if (behaviour == "segv") {
        signal(SIGSEGV, SIG_DFL);
        raise(SIGSEGV);
    } else if (behaviour == "silent") {
        return 0;
    } else if (behaviour.rfind("slow", 0) == 0) {
        const long ms = std::strtol(behaviour.c_str() + 4, nullptr, 10);
        const timespec pause{ms / 1000, (ms % 1000) * 1000000};
        nanosleep(&pause, nullptr);
    }
    std::printf("%.6lf", index + 1.0);
    return 0;
}
