/*
 * Returns the folder compiled in as BASE_DIR, without which compilation stops.
 */
#include "tools/bitmap/cli.h"

#ifndef BASE_DIR
#error "BASE_DIR must be defined"
#endif

const char* tool_base_dir() { return BASE_DIR; }
