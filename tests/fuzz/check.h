#pragma once

// What every fuzz input goes through, shared by the fuzzer and the regression
// tests: the bytes become a regular file in memory, the reader reads it and
// must agree with a plain decoding of the same bytes; a refused file must
// leave every global alone and give a one-line reason. An accepted image is
// labelled by every labelling routine, each result compared with a flood-fill
// reference, and written as a label image to a null stream.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The first problem found, or "" when the input went through cleanly.
std::string checkInput(const uint8_t* data, size_t size);

// The labelling routines checkInput runs on an accepted image, by program name.
std::vector<std::string> checkedRoutines();
