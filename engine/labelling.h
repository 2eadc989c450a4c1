#pragma once

// The labelling routines of the labeller programs. Each labels imgIn (whose
// two-pixel border is background) into imgOut, sets lastLabel, numLabelProv
// and tempo, and returns false only when its label table cannot be allocated.

#include "clock/clock.h"  // tempo: milliseconds of the last labelling, both passes and the flattening
#include "engine/pixel_reader.h"

bool tessal();   // four-neighbour block decision tree
bool stessal();  // three-neighbour block decision tree

// The same with the given pixel reader; tessal() is tessal_with(PixelReader::ByRow).
bool tessal_with(PixelReader reader);
bool stessal_with(PixelReader reader);
