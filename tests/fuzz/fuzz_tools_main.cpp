// libFuzzer entries for the user tools' decoders (see tool_checks.h), one
// program per decoder: built with FUZZ_PICTURE for tobitmap's, with
// FUZZ_LABEL_IMAGE for colourise's reader. A problem found aborts, so the
// fuzzer keeps the input that caused it.

#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/tool_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#if defined(FUZZ_PICTURE)
    const std::string problem = checkPicture(data, size);
#else
    const std::string problem = checkLabelImage(data, size);
#endif
    if (!problem.empty()) {
        std::fprintf(stderr, "fuzz check: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
