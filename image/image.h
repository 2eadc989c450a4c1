#pragma once

// The image state shared by the reader, the labeller entry, the labelling
// engine and the driver, and the reader of the plain-bitmap text format.

#include <cstdint>
#include <cstdio>
#include <string>

// A 2-D image of int32: an array of `height` row pointers into one contiguous
// block of width x height ints, row 0 at the start of the block. The owner
// frees the block (row 0) first, then the row array.
using ImageMatrix = int32_t**;

extern ImageMatrix imgIn;   // pixels: 0 background, 1 foreground
extern ImageMatrix imgOut;  // labels: 0 background, 1..lastLabel components
extern int32_t width;
extern int32_t height;
extern int32_t numObjects;    // '1' characters in the pixel data of the last file read
extern int32_t lastLabel;     // number of final labels after labelling
extern int32_t numLabelProv;  // number of provisional labels

struct ReadResult {
    bool ok = true;
    std::string reason;  // why the file was refused, when !ok
    // The size its header gave, when a refused file had a valid size line
    // (0 otherwise): the file was refused for its pixel data or its size.
    int32_t headerWidth = 0, headerHeight = 0;
    explicit operator bool() const { return ok; }
};

// Reads a plain bitmap from `stream`, a regular file (moved to its start
// first), into imgIn and sets width, height and numObjects, then clears the
// two-pixel border.
// A refused file leaves every global unchanged and allocates nothing.
ReadResult read_image(FILE* stream);

// The same decoding of a plain bitmap held in memory: `length` bytes at
// `bytes`, the whole file.
ReadResult decode_bitmap(const unsigned char* bytes, size_t length);

// Opens `path` for read_image without blocking on a FIFO or a device: what
// is not a regular file is refused with "not a regular file". Null, with
// `reason` set, when it cannot be used.
FILE* open_image(const char* path, std::string& reason);

// Allocates an ImageMatrix the way every owner frees it; null when out of memory.
ImageMatrix allocate_image(int32_t rows, int32_t cols);
void free_image(ImageMatrix image);
