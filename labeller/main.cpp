// Entry of every labeller program: `prog input [output]`, names relative to
// BASE_DIR. Prints the labelling time in milliseconds ("%.6lf", no line feed)
// and nothing else on standard output. A file that cannot be used is reported
// on standard error as "prog: path: reason" with a non-zero exit, and no
// label image is left behind.
//
// Built once per program with LABELLER_NAME (the program's name),
// LABELLER_ROUTINE (its labelling routine, `bool routine()`, false when out of
// memory) and LABELLER_HEADER (the header that declares it) defined.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include LABELLER_HEADER
#include "engine/labelling.h"
#include "image/image.h"
#include "labeller/write_labels.h"

#ifndef BASE_DIR
#error "BASE_DIR must be defined"
#endif

namespace {

constexpr size_t kPathBuffer = 200;  // a joined path has at most 199 characters

int fail(const char* path, const std::string& reason) {
    std::fprintf(stderr, "%s: %s: %s\n", LABELLER_NAME, path, reason.c_str());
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

int run(const char* inputName, const char* outputName) {
    char inputPath[kPathBuffer];
    char outputPath[kPathBuffer];
    std::string joined;
    if (!join_path(inputPath, inputName, joined)) return fail(joined.c_str(), too_long(joined));
    if (outputName && !join_path(outputPath, outputName, joined))
        return fail(joined.c_str(), too_long(joined));

    FILE* input = std::fopen(inputPath, "r");
    if (!input) return fail(inputPath, std::strerror(errno));
    const ReadResult read = read_image(input);
    std::fclose(input);
    if (!read) return fail(inputPath, read.reason);

    imgOut = allocate_image(height, width);
    bool labelled = imgOut && LABELLER_ROUTINE();
    int status = labelled ? 0 : fail(inputPath, "out of memory");

    if (labelled && outputName) {
        FILE* output = std::fopen(outputPath, "w");
        if (!output) {
            status = fail(outputPath, std::strerror(errno));
        } else {
            write_labels(output);
            const bool writeFailed = std::ferror(output) != 0;
            const int writeErrno = errno;
            if (std::fclose(output) != 0 || writeFailed) {
                const int code = writeFailed ? writeErrno : errno;
                std::remove(outputPath);
                status = fail(outputPath, std::string("cannot write: ") + std::strerror(code));
            }
        }
    }

    free_image(imgIn);
    free_image(imgOut);
    imgIn = imgOut = nullptr;
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 || argc == 3) {
        if (const int status = run(argv[1], argc == 3 ? argv[2] : nullptr); status != 0) return status;
    }
    std::printf("%.6lf", tempo);
    return 0;
}
