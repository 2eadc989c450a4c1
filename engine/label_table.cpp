#include "engine/label_table.h"

#include <cstdlib>

#include "image/memory.h"

int32_t* labelsSetHead = nullptr;
int32_t* labelsSetTail = nullptr;
int32_t* labelsSetNext = nullptr;

int64_t label_table_capacity(int32_t cols, int32_t rows) {
    const int64_t capacity = int64_t{rows} * ((int64_t{cols} + 1) / 4);
    return capacity > 0 ? capacity : 1;
}

bool create_label_table() {
    // Every page is faulted in here, before the clock starts, and large
    // arrays sit on 2 MiB pages, as the images do: a new label's first
    // touch of a page would otherwise be a page fault inside the clock.
    const size_t bytes = sizeof(int32_t) * static_cast<size_t>(label_table_capacity(width, height));
    labelsSetHead = static_cast<int32_t*>(allocate_ready(bytes));
    labelsSetTail = static_cast<int32_t*>(allocate_ready(bytes));
    labelsSetNext = static_cast<int32_t*>(allocate_ready(bytes));
    if (!labelsSetHead || !labelsSetTail || !labelsSetNext) {
        free_label_table();
        return false;
    }
    labelsSetHead[0] = labelsSetTail[0] = labelsSetNext[0] = 0;
    lastLabel = 0;
    numLabelProv = 0;
    return true;
}

void free_label_table() {
    std::free(labelsSetHead);
    std::free(labelsSetTail);
    std::free(labelsSetNext);
    labelsSetHead = labelsSetTail = labelsSetNext = nullptr;
}

void join_classes(int32_t ra, int32_t rb) {
    // The class with the larger representative is appended and relabelled,
    // so the representative stays the smallest label of the class.
    const int32_t lo = ra < rb ? ra : rb;
    const int32_t hi = ra < rb ? rb : ra;
    labelsSetNext[labelsSetTail[lo]] = hi;
    labelsSetTail[lo] = labelsSetTail[hi];
    for (int32_t member = hi; member > 0; member = labelsSetNext[member]) labelsSetHead[member] = lo;
}

void flatten_label_table() {
    numLabelProv = lastLabel;
    int32_t finalLabels = 0;
    for (int32_t label = 1; label <= numLabelProv; ++label) {
        // A representative is smaller than the rest of its class, so its
        // entry already holds the class's final label when they come.
        labelsSetHead[label] = labelsSetHead[label] == label ? ++finalLabels : labelsSetHead[labelsSetHead[label]];
    }
    lastLabel = finalLabels;
}
