#pragma once

// The labelling routines of the labeller programs. Each labels imgIn (whose
// two-pixel border is background) into imgOut, sets lastLabel, numLabelProv
// and tempo, and returns false only when its label table cannot be allocated.

#include "engine/clock.h"  // tempo: milliseconds of the last labelling, both passes and the flattening

bool tessal();   // four-neighbour block decision tree
bool stessal();  // three-neighbour block decision tree
