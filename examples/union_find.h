#pragma once

// An example of a labelling routine of one's own, in the form every labeller
// program's routine takes (engine/labelling.h): it labels imgIn, whose
// two-pixel border is background, into imgOut, numbers the components
// 1..lastLabel, sets lastLabel and numLabelProv, times the labelling alone
// with start_clock() and stop_clock(), and returns false only when its
// working memory cannot be allocated.

bool union_find_labelling();
