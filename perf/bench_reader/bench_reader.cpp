// Speed of the image reader on a large plain bitmap, next to the two things
// it is judged against: reading the file's bytes into memory (the floor) and
// netpbm's pamtopnm converting the same file (when it is installed).
//
//   bench_reader [--size=N] [--keep=path] [benchmark flags]

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/parse.h"
#include "common/text.h"
#include "image/image.h"

// Handed to posix_spawnp so that the child runs with this process's environment; POSIX leaves the
// declaration to the program.
extern char** environ;

namespace {

// Benchmark functions receive only their state, so the file's path reaches them through these
// globals, which main settles before any benchmark runs.
int32_t gSize = 8192;
std::string gPath;

// A plain bitmap as netpbm writes one: no separators, 70 pixels a line.
void writeBitmap(const std::string& path, int32_t size) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fprintf(file, "P1\n%d %d\n", size, size);
    std::mt19937_64 generator(5);
    std::vector<char> line;
    const size_t pixels = size_t(size) * size_t(size);
    // Only the inner loop advances k, and lines ignore row ends: size 100 gives 10000 pixels, so
    // 142 lines of 70 and a last one of 60.
    for (size_t k = 0; k < pixels;) {
        line.clear();
        for (int n = 0; n < 70 && k < pixels; ++n, ++k) line.push_back((generator() >> 63) ? '1' : '0');
        line.push_back('\n');
        std::fwrite(line.data(), 1, line.size(), file);
    }
    std::fclose(file);
}

// The reader leaves its image in the global imgIn, so each pass must free it before the next one
// overwrites the pointer. Opening, closing and freeing all count towards the time.
void readImage(benchmark::State& state) {
    for (auto _ : state) {
        FILE* file = std::fopen(gPath.c_str(), "r");
        const ReadResult result = read_image(file);
        std::fclose(file);
        if (!result) {
            state.SkipWithError(result.reason.c_str());
            break;
        }
        free_image(imgIn);
    }
}

// Allocates a fresh buffer on every pass, so that the floor includes memory costs as the image
// reader's time does.
void readBytes(benchmark::State& state) {
    for (auto _ : state) {
        FILE* file = std::fopen(gPath.c_str(), "r");
        std::fseek(file, 0, SEEK_END);
        const long length = std::ftell(file);
        std::rewind(file);
        char* bytes = static_cast<char*>(std::malloc(size_t(length)));
        benchmark::DoNotOptimize(std::fread(bytes, 1, size_t(length), file));
        std::fclose(file);
        std::free(bytes);
    }
}

void pamtopnm(benchmark::State& state) {
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child reads the bitmap as its standard input and discards its output, so no pipe
        // through this process adds to the time.
        posix_spawn_file_actions_addopen(&actions, 0, gPath.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        char name[] = "pamtopnm";
        char* argv[] = {name, nullptr};
        pid_t pid;
        int status = 0;
        // The order matters: pid is set only once the spawn has succeeded, and status is
        // meaningful only after waitpid. Death by a signal counts as failure, like a non-zero
        // exit.
        if (posix_spawnp(&pid, name, &actions, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) < 0 ||
            !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("pamtopnm failed");
            break;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string keep;
    for (int k = 1; k < argc; ++k) {
        if (std::strncmp(argv[k], "--size=", 7) == 0) {
            if (!parse_number(std::string_view(argv[k] + 7), gSize)) {
                std::fprintf(stderr, "bench_reader: %s: not a whole number\n", shown(argv[k]).c_str());
                return 2;
            }
            gSize = std::max(2, gSize);
        } else if (std::strncmp(argv[k], "--keep=", 7) == 0) {
            keep = argv[k] + 7;
        } else {
            continue;
        }
        // Moves the consumed flag past the shortened argc, leaving the rest for
        // benchmark::Initialize. With argc 4 and a match at k = 1, argv[3] moves to slot 1, argc
        // becomes 3, and stepping k back gets the moved argument examined too.
        std::swap(argv[k], argv[--argc]);
        --k;
    }
    // The process id keeps simultaneous runs from sharing a temporary file.
    gPath = keep.empty() ? "/tmp/bench_reader_" + std::to_string(getpid()) + ".pbm" : keep;
    writeBitmap(gPath, gSize);

    benchmark::RegisterBenchmark("read_bytes", readBytes)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("read_image", readImage)->Unit(benchmark::kMillisecond);
    // Real time is used for pamtopnm because its work happens in a child, which this process's own
    // CPU time leaves out.
    if (std::system("command -v pamtopnm >/dev/null 2>&1") == 0)
        benchmark::RegisterBenchmark("pamtopnm", pamtopnm)->Unit(benchmark::kMillisecond)->UseRealTime();
    else std::fprintf(stderr, "bench_reader: pamtopnm not found (Debian package netpbm); not measured\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A file named with --keep stays for later use.
    if (keep.empty()) std::remove(gPath.c_str());
}
