// Entry of every labeller program: `prog input [output]`, names relative to
// BASE_DIR. Prints the labelling time in milliseconds ("%.6lf", no line feed)
// and nothing else on standard output. A file that cannot be used is reported
// on standard error as "prog: path: reason" with a non-zero exit, and no
// label image is left behind. `prog --help`, alone, prints the usage.
//
// Built once per program with LABELLER_NAME (the program's name),
// LABELLER_ROUTINE (its labelling routine, `bool routine()`, false when out of
// memory) and LABELLER_HEADER (the header that declares it) defined, and
// LABELLER_THREADED for a program that labels on several threads: a
// LABELBENCH_THREADS it cannot use is reported as
// "prog: LABELBENCH_THREADS: reason".

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include LABELLER_HEADER
#include "clock/clock.h"
#include "common/base_names.h"
#include "common/text.h"
#include "common/output_file.h"
#include "image/image.h"
#include "labeller/write_labels.h"

#ifdef LABELLER_THREADED
#include "engine/threads.h"
#endif

#ifndef BASE_DIR
#error "BASE_DIR must be defined"
#endif

namespace {

constexpr size_t kPathBuffer = 200;  // a joined path has at most 199 characters

// A name is any text, one starting with a dash too; only "--help" alone,
// when BASE_DIR holds no file of that name, is taken for the question: a
// list that names an image "--help" has it labelled like any other.
void print_usage() {
    std::printf(
        "usage: %s INPUT [OUTPUT]\n"
        "\n"
        "Labels the 8-connected components of INPUT, a plain bitmap (P1: width and\n"
        "height, then a 0 or 1 per pixel), and prints the labelling time in ms,\n"
        "with no line feed. With OUTPUT, writes the label image there as a plain\n"
        "grey map (P2). Both names are relative to BASE_DIR (%s); the outer two\n"
        "pixels of every side are background. tobitmap converts PNG, JPEG and\n"
        "other images to a plain bitmap.\n"
#ifdef LABELLER_THREADED
        "LABELBENCH_THREADS sets the number of threads.\n"
#endif
        ,
        LABELLER_NAME, BASE_DIR);
}

int fail(const char* path, const std::string& reason) {
    std::fprintf(stderr, "%s: %s: %s\n", LABELLER_NAME, shown(path).c_str(), shown(reason).c_str());
    return 1;
}

// BASE_DIR followed directly by the name; false when it does not fit.
bool join_path(char (&buffer)[kPathBuffer], const char* name, std::string& joined) {
    joined = std::string(BASE_DIR) + name;
    if (joined.size() >= kPathBuffer) return false;
    std::memcpy(buffer, joined.c_str(), joined.size() + 1);
    return true;
}

std::string too_long(const std::string& joined) {
    return "path too long (" + std::to_string(joined.size()) + " characters, at most " +
           std::to_string(kPathBuffer - 1) + ")";
}

// Frees both images however the run ends.
struct Images {
    Images() = default;
    Images(const Images&) = delete;
    Images& operator=(const Images&) = delete;
    ~Images() {
        free_image(imgIn);
        free_image(imgOut);
        imgIn = imgOut = nullptr;
    }
};

int label(const char* inputPath, const char* outputPath) {
    Images images;
    std::string reason;
    errno = 0;
    FILE* input = open_image(inputPath, reason);
    if (!input) {
        // A name missing under BASE_DIR says where names are taken.
        if (errno == ENOENT || errno == ENOTDIR)
            reason += names_under_base(BASE_DIR, inputPath + std::strlen(BASE_DIR));
        return fail(inputPath, reason);
    }
    struct stat inputInfo;
    const bool identified = fstat(fileno(input), &inputInfo) == 0;
    const ReadResult read = read_image(input);
    std::fclose(input);
    if (!read) return fail(inputPath, read.reason);

    imgOut = allocate_image(height, width);
    if (!imgOut) return fail(inputPath, "out of memory");
    if (!LABELLER_ROUTINE()) {
#ifdef LABELLER_THREADED
        // Threads the system would not start are no want of memory.
        if (!labellingThreadsFailure.empty()) return fail(inputPath, labellingThreadsFailure);
#endif
        return fail(inputPath, "out of memory");
    }
    if (!outputPath) return 0;

    // Written aside and put in place whole, so a failed write leaves the
    // output path as it was: when it is the input, the input is kept.
    std::vector<FileId> inputs;
    if (identified) inputs.push_back({inputInfo.st_dev, inputInfo.st_ino});
    OutputFile output(outputPath, inputs, OutputFile::Inputs::replaced);
    if (!output.open()) return fail(outputPath, output.error());
    write_labels(output.stream());
    if (!output.commit()) return fail(outputPath, output.error());
    return 0;
}

int run(const char* inputName, const char* outputName) {
    char inputPath[kPathBuffer];
    char outputPath[kPathBuffer];
    std::string joined;
    if (!join_path(inputPath, inputName, joined)) return fail(joined.c_str(), too_long(joined));
    if (outputName && !join_path(outputPath, outputName, joined)) return fail(joined.c_str(), too_long(joined));
#ifdef LABELLER_THREADED
    if (std::string reason; !threads_from_environment(reason)) {
        std::fprintf(stderr, "%s: LABELBENCH_THREADS: %s\n", LABELLER_NAME, shown(reason).c_str());
        return 1;
    }
#endif
    try {
        return label(inputPath, outputName ? outputPath : nullptr);
    } catch (const std::bad_alloc&) {
        return fail(inputPath, "out of memory");
    } catch (const std::length_error&) {
        return fail(inputPath, "out of memory");
    }
}

// A standard stream that was closed when the program started gets /dev/null,
// so that no file opened later takes its number and receives the time or a
// message. True when standard output was one of them.
bool fill_closed_streams() {
    bool outputClosed = false;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == 1) outputClosed = true;
        const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
    return outputClosed;
}

}  // namespace

int main(int argc, char** argv) {
    // Past a file-size limit a write then fails and is reported, instead of
    // the signal ending the program without a word.
    signal(SIGXFSZ, SIG_IGN);
    const bool outputClosed = fill_closed_streams();
    struct stat named;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0 &&
        lstat((std::string(BASE_DIR) + argv[1]).c_str(), &named) != 0) {
        print_usage();
        return std::fflush(stdout) == 0 && !outputClosed ? 0 : 1;
    }
    if (argc == 2 || argc == 3) {
        if (const int status = run(argv[1], argc == 3 ? argv[2] : nullptr); status != 0) return status;
    }
    // The time is the program's whole answer: not getting it out is a failure.
    std::printf("%.6lf", tempo);
    errno = 0;
    if (outputClosed || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int code = outputClosed ? EBADF : errno;
        std::fprintf(stderr, "%s: standard output: %s\n", LABELLER_NAME,
                     code ? std::strerror(code) : "cannot write the time");
        return 1;
    }
    return 0;
}
