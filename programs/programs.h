#pragma once

// The table of the labeller programs that the benchmark knows by default.
// An entry's index is its option in the driver's menu and its time column in
// a results line; its name is the program's file name in the driver's
// directory. The driver, the labellers' routines, the report, the profiler,
// the tests and the scripts (through `labelbench --programs`) all read it;
// it sits below all of them and includes none of their code.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct ProgramEntry {
    std::string_view name;    // file name of the executable, and its display name
    std::string_view method;  // one line on how it labels
    bool ours;                // a block labeller of this system, not a peer
};

inline constexpr std::array<ProgramEntry, 6> kProgramTable = {{
    {"Varnel", "pixel-based two-scan, decision tree over the scanned neighbours, union-find", false},
    {"Dorvik", "single-scan contour tracing of outer and inner contours", false},
    {"sTessal", "2x2 blocks, three-neighbour decision tree, equivalence table", true},
    {"Tessal", "2x2 blocks, four-neighbour decision tree, equivalence table", true},
    {"Quelto", "run-based two-scan, runs joined through an equivalence table", false},
    {"Mirran", "breadth-first flood fill with an explicit queue", false},
}};

inline constexpr size_t kProgramCount = kProgramTable.size();

// The table's names in column order: the default programs of a batch, the
// columns of a results file without a `# programs:` line.
inline std::vector<std::string> program_names() {
    std::vector<std::string> names;
    for (const ProgramEntry& entry : kProgramTable) names.emplace_back(entry.name);
    return names;
}

// The same names joined by `separator`: "," as a `# programs:` line lists
// them, "\n" one per line.
inline std::string program_names(std::string_view separator) {
    std::string joined;
    for (const std::string& name : program_names()) {
        if (!joined.empty()) joined += separator;
        joined += name;
    }
    return joined;
}

// The most threads a labelling takes; a larger LABELBENCH_THREADS is
// refused. The driver records the count a labeller will take.
inline constexpr int kMaxLabellingThreads = 1024;

// The program every speed ratio is taken against.
inline constexpr std::string_view kReferenceProgram = "Tessal";

// Index of `name` in the table, or -1.
constexpr int program_index(std::string_view name) {
    for (size_t k = 0; k < kProgramCount; ++k)
        if (kProgramTable[k].name == name) return static_cast<int>(k);
    return -1;
}
