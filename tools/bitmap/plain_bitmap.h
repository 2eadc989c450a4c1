#pragma once

// The writer of a Bitmap in the plain-bitmap text layout that the labellers
// read: "P1", a comment, "width height", then one text line of '0'/'1' per
// row.

#include <string>
#include <vector>

#include "common/output_file.h"
#include "image/bitmap.h"

// Writes `image` to `path` through an OutputFile, so that a failure leaves
// what the name held; the comment (one line, may be empty) goes after the
// magic word. `inputs` are files read whole before: replaced atomically,
// never written in place. False, with `error` set when given, when the file
// cannot be created or fully written.
bool write_plain_bitmap(const std::string& path, const Bitmap& image, const std::string& comment,
                        std::string* error = nullptr, const std::vector<FileId>& inputs = {});
