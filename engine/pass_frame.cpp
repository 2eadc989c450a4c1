#include "engine/pass_frame.h"

double tempo = 0.0;

namespace {
timeval start, stop;  // readings of the last run
}

double elapsed_ms(const timeval& from, const timeval& to) {
    const long long seconds = static_cast<long long>(to.tv_sec) - static_cast<long long>(from.tv_sec);
    const long long micros = static_cast<long long>(to.tv_usec) - static_cast<long long>(from.tv_usec);
    return static_cast<double>(seconds) * 1000.0 + static_cast<double>(micros) / 1000.0;
}

void start_clock() { gettimeofday(&start, nullptr); }

void stop_clock() {
    gettimeofday(&stop, nullptr);
    tempo = elapsed_ms(start, stop);
}

void final_pass() {
    const int32_t* finalLabel = labelsSetHead;
    const int32_t rowEnd = height - 2, colEnd = width - 2;
    for (int32_t r = 2; r < rowEnd; r += 2) {
        const int32_t* top = imgIn[r];
        const int32_t* bottom = imgIn[r + 1];
        int32_t* outTop = imgOut[r];
        int32_t* outBottom = imgOut[r + 1];
        for (int32_t c = 2; c < colEnd; c += 2) {
            const int32_t slot = outTop[c];
            if (slot == 0) continue;
            // Pixel values choose between 0 and the block's label: no branch per pixel.
            const int32_t choice[2] = {0, finalLabel[slot]};
            outTop[c] = choice[top[c] != 0];
            outTop[c + 1] = choice[top[c + 1] != 0];
            outBottom[c] = choice[bottom[c] != 0];
            outBottom[c + 1] = choice[bottom[c + 1] != 0];
        }
    }
}
