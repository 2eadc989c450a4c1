#include "engine/pass_frame.h"

namespace {

// Writes one block's four pixels: each pixel's value chooses between 0 and
// the block's final label, so there is no branch on the data. An unlabelled
// block's slot holds 0 and labelsSetHead[0] is 0, so it writes zeros.
inline void write_block(const int32_t* finalLabel, const int32_t* top, const int32_t* bottom, int32_t* outTop,
                        int32_t* outBottom, int32_t c) {
    const int32_t choice[2] = {0, finalLabel[outTop[c]]};
    outTop[c] = choice[top[c] != 0];
    outTop[c + 1] = choice[top[c + 1] != 0];
    outBottom[c] = choice[bottom[c] != 0];
    outBottom[c + 1] = choice[bottom[c + 1] != 0];
}

// Blocks are taken eight at a time, a cache line of each output row. A group
// without any label is skipped, leaving the zeros that clearing put there, so
// the background of documents costs neither writes nor mispredicted branches
// per block; the blocks of any other group are written without branches.
constexpr int32_t kGroup = 8;

}  // namespace

void final_pass() {
    const int32_t* finalLabel = labelsSetHead;
    const int32_t rowEnd = height - 2, colEnd = width - 2;
    for (int32_t r = 2; r < rowEnd; r += 2) {
        const int32_t* top = imgIn[r];
        const int32_t* bottom = imgIn[r + 1];
        int32_t* outTop = imgOut[r];
        int32_t* outBottom = imgOut[r + 1];
        int32_t c = 2;
        for (; c + 2 * kGroup <= colEnd; c += 2 * kGroup) {
            int32_t anyLabel = 0;
            for (int32_t k = 0; k < 2 * kGroup; k += 2) anyLabel |= outTop[c + k];
            if (anyLabel == 0) continue;
            for (int32_t k = 0; k < 2 * kGroup; k += 2) write_block(finalLabel, top, bottom, outTop, outBottom, c + k);
        }
        for (; c < colEnd; c += 2) write_block(finalLabel, top, bottom, outTop, outBottom, c);
    }
}
