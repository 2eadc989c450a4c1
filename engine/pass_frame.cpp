#include "engine/pass_frame.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

double tempo = 0.0;

namespace {

timeval start, stop;  // readings of the last run

#ifdef __SSE2__
inline void store_streaming(int32_t* cell, int32_t value) { _mm_stream_si32(cell, value); }
inline void end_streaming() { _mm_sfence(); }
#else
inline void store_streaming(int32_t* cell, int32_t value) { *cell = value; }
inline void end_streaming() {}
#endif

}  // namespace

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

// Every block is written, labelled or not: an unlabelled block's slot holds 0
// and labelsSetHead[0] is 0, so it writes zeros, and the loop has no branch
// on the data at all. The lower row of each block row is written with
// streaming stores: nothing reads it again during labelling, and streaming it
// saves fetching those lines before overwriting them.
void final_pass() {
    const int32_t* finalLabel = labelsSetHead;
    const int32_t rowEnd = height - 2, colEnd = width - 2;
    for (int32_t r = 2; r < rowEnd; r += 2) {
        const int32_t* top = imgIn[r];
        const int32_t* bottom = imgIn[r + 1];
        int32_t* outTop = imgOut[r];
        int32_t* outBottom = imgOut[r + 1];
        for (int32_t c = 2; c < colEnd; c += 2) {
            // Pixel values choose between 0 and the block's label.
            const int32_t choice[2] = {0, finalLabel[outTop[c]]};
            outTop[c] = choice[top[c] != 0];
            outTop[c + 1] = choice[top[c + 1] != 0];
            store_streaming(outBottom + c, choice[bottom[c] != 0]);
            store_streaming(outBottom + c + 1, choice[bottom[c + 1] != 0]);
        }
    }
    end_streaming();
}
