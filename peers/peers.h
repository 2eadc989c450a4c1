#pragma once

// Four classic 8-connected labelling methods, each a labelling routine in the
// same form as tessal: it labels imgIn (two-pixel background border) into
// imgOut, sets lastLabel, numLabelProv and tempo, and returns false only when
// its working memory cannot be allocated. All four number the components
// 1..lastLabel in the pixel-raster order of each component's first pixel.
// Their working arrays are allocated and touched, and imgOut cleared, before
// the clock starts, so the clock holds the labelling work alone.

bool varnel();  // pixel-based two-scan: decision tree over the scanned neighbours, union-find
bool dorvik();  // single-scan contour tracing of outer and inner contours
bool quelto();  // run-based two-scan: runs joined to the touching runs of the row above
bool mirran();  // breadth-first flood fill with an explicit queue
