#pragma once

// The label equivalence table: every class of provisional labels is a singly
// linked list, and every label knows its class representative (the smallest
// label of the class), so a lookup is one read and a join walks one list.

#include <cstdint>

#include "image/image.h"

extern int32_t* labelsSetHead;  // representative of l's class; after flattening, l's final label
extern int32_t* labelsSetTail;  // for a representative, the last member of its list
extern int32_t* labelsSetNext;  // next member of l's list, -1 after the last

// Room for one label per block of a width x height image and entry 0.
int64_t label_table_capacity(int32_t cols, int32_t rows);

// Allocates the three arrays for the current image and resets the counters;
// false when out of memory (nothing is then held).
bool create_label_table();
void free_label_table();

// Joins the classes of ra and rb, two different representatives.
void join_classes(int32_t ra, int32_t rb);

// The new-label step: the next provisional label, as a class of its own.
inline int32_t new_label() {
    const int32_t label = ++lastLabel;
    labelsSetHead[label] = label;
    labelsSetTail[label] = label;
    labelsSetNext[label] = -1;
    return label;
}

// Puts two issued labels into one class; cheap when they already share it.
inline void merge(int32_t a, int32_t b) {
    const int32_t ra = labelsSetHead[a];
    const int32_t rb = labelsSetHead[b];
    if (ra != rb) join_classes(ra, rb);
}

// Numbers the classes 1..lastLabel in the order of their representatives and
// leaves every label's final label in labelsSetHead; sets numLabelProv.
void flatten_label_table();
