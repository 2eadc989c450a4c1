#pragma once

// The labelling routine behind each program of the program table, for the
// in-process tools and tests: same names, same order.

#include <array>
#include <string_view>

#include "programs/programs.h"

struct RoutineEntry {
    std::string_view name;  // the program's name in the table
    bool (*run)();          // labels imgIn into imgOut and sets tempo; false when out of memory
};

extern const std::array<RoutineEntry, kProgramCount> kRoutines;
