/*
 * Pairs each program name with its labelling function, in program-table order, so one index serves
 * both tables.
 */
#include "labeller/routines.h"

#include "engine/labelling.h"
#include "peers/peers.h"

const std::array<RoutineEntry, kProgramCount> kRoutines = {{
    {"Varnel", varnel},
    {"Dorvik", dorvik},
    {"sTessal", stessal},
    {"Tessal", tessal},
    {"Quelto", quelto},
    {"Mirran", mirran},
}};

namespace {

constexpr bool same_order() {
    // Edit together with kRoutines: that array is const, not constexpr, so a compile-time check
    // cannot read its names and compares this copy.
    constexpr std::array<std::string_view, kProgramCount> names = {"Varnel", "Dorvik", "sTessal",
                                                                   "Tessal", "Quelto", "Mirran"};
    for (size_t k = 0; k < kProgramCount; ++k)
        if (names[k] != kProgramTable[k].name) return false;
    return true;
}
static_assert(same_order(), "kRoutines must follow the program table");

}  // namespace
