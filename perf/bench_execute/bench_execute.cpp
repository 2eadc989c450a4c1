// What the driver spends on one timed run around the child's own work:
// starting the program in a group of its own, the pipe, reading the number
// until the child ends (within the run time limit) and reaping it, measured
// with a child that does nothing but print a time. For scale, the same start
// and wait without the pipe and the reading.
//
//   bench_execute [benchmark flags]

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "bench/execute.h"

extern char** environ;

namespace {

void BM_Execute(benchmark::State& state) {
    for (auto _ : state) {
        const double tempo = execute(CHILD_NAME, "image.txt", "", 0);
        if (std::isnan(tempo)) {
            state.SkipWithError("the run gave no time");
            break;
        }
        benchmark::DoNotOptimize(tempo);
    }
}
BENCHMARK(BM_Execute)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SpawnAndWait(benchmark::State& state) {
    const std::string path = std::string("./") + CHILD_NAME;
    char* args[] = {const_cast<char*>(path.c_str()), const_cast<char*>("image.txt"), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", 1, 0);  // O_WRONLY
    for (auto _ : state) {
        pid_t child = -1;
        if (posix_spawn(&child, path.c_str(), &actions, nullptr, args, environ) != 0) {
            state.SkipWithError("cannot start the child");
            break;
        }
        int status = 0;
        waitpid(child, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(BM_SpawnAndWait)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // execute starts "./" + name, from the working directory.
    if (chdir(CHILD_DIR) != 0) {
        std::perror(CHILD_DIR);
        return 1;
    }
    if (!prepara_execucoes()) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
