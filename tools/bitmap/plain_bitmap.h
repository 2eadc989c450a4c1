#pragma once

// The writer of a Bitmap in the plain-bitmap text layout that the labellers
// read: "P1", a comment, "width height", then one text line of '0'/'1' per
// row.

#include <string>

#include "image/bitmap.h"

// Writes `image` to `path`; the comment (one line, may be empty) goes after
// the magic word. Returns false with errno set when the file cannot be
// created or fully written.
bool write_plain_bitmap(const std::string& path, const Bitmap& image, const std::string& comment);
