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

// The same trees on several threads (engine/strip_frame.h), giving the same
// label image as tessal() for every thread count. The routines take the
// count of engine/threads.h; the _with forms take it as given, and a count
// of strips (0: one per thread), which may be more than the threads.
bool ptessal();
bool pstessal();
bool ptessal_with(int threads, PixelReader reader, int strips = 0);
bool pstessal_with(int threads, PixelReader reader, int strips = 0);
