#pragma once

// What the batches recorded of where and how they ran (RESULTS.context):
// the machine, the driver's build, the programs and the floor, as the
// report shows them. The report reads these and measures nothing itself; a
// record from a driver that wrote none of them gives "not recorded".

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/report/context.h"
#include "tools/report/results.h"

// Shown for every figure a batch did not record.
inline constexpr const char* kNotRecorded = "not recorded";

// The machine's items as the batches recorded them, in the report's order
// (cpu, cores, caches, governor, boost, memory, virtual_machine, kernel,
// clock) and the build's (compiler, build_type, flags, commit). A value that
// every set with a record shares is shown once; values that differ are
// shown per set, "X (Documents); Y (Artificial images)"; a set whose record
// lacks the key counts as "not recorded".
std::vector<ContextItem> recorded_machine(const std::vector<DataSet>& sets);
std::vector<ContextItem> recorded_build(const std::vector<DataSet>& sets);

// When the batches ran: "START to END (UTC)" from the earliest start and
// the latest end recorded, "not recorded" when none was.
std::string recorded_span(const std::vector<DataSet>& sets);

// The threads a labeller of several took in the set's batch and how they
// were set: "4 (LABELBENCH_THREADS)", "12 (every CPU the batch could use)";
// "not recorded". `count` gets the number, 0 when not known.
std::string threads_text(const DataSet& set, int& count);
// "CPU 2 (LABELBENCH_CPU=2)", "none (LABELBENCH_CPU not set)", "not recorded".
std::string pinning_text(const DataSet& set);

// Sets each image's floor from its set's record (floor.WxH=MS), and adds a
// note per size the batch could not time and per set that recorded no
// floor. `cacheBytes` and `cacheShown` get the cache the copies missed, from
// the first record that gives it (0 when none does).
void apply_recorded_floors(std::vector<DataSet>& sets, std::vector<std::string>& notes, uint64_t& cacheBytes,
                           bool& cacheShown);

// The copy of a height x width array by `threads` threads as a set's batch
// recorded it (copy.T.WxH=MS), 0 when it did not.
double recorded_copy_ms(const DataSet& set, int32_t height, int32_t width, int threads);
double recorded_copy_ms(const std::map<std::string, std::string>& context, int32_t height, int32_t width, int threads);

// The programs the batches ran: a table of set, program, path, SHA-256 of its
// executable and whether it was the build's own, a program that every set
// ran from the same file in one row ("every set"); "" when no set recorded
// one.
std::string programs_table(const std::vector<DataSet>& sets);
