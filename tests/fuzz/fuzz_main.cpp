// libFuzzer entry: every input goes through the reader, the labelling
// routines and the writer (see check.h); a problem found aborts, so the
// fuzzer keeps the input that caused it.

#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string problem = checkInput(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "fuzz check: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
