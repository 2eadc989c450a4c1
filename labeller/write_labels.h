#pragma once

#include <cstdio>

// Writes imgOut as a plain grey map: "P2", "width height", lastLabel, then one
// line per row with every label printed as "%4d ". Write errors are left on
// the stream for the caller to see with ferror and fclose.
void write_labels(FILE* stream);
