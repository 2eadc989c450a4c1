#pragma once

// Memory for images and for the working arrays of the labelling routines.
// Blocks of 4 MiB and more are aligned to, and advised into, 2 MiB pages to
// their last byte (their size rounded up to whole 2 MiB pages): touching
// hundreds of megabytes then costs hundreds of page faults, not tens of
// thousands. Every block is released with std::free().

#include <cstddef>

// A block of `bytes`, not touched; null when out of memory.
void* allocate_pages(size_t bytes);

// A block of `bytes` whose every page has been written once, so its page
// faults are taken here and not inside a timed region; null when out of
// memory. Its contents are unspecified.
void* allocate_ready(size_t bytes);

// Writes one byte of every page of [block, block + bytes) to take its page
// faults now.
void touch_pages(void* block, size_t bytes);
