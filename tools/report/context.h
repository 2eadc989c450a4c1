#pragma once

// What a published result needs beside its numbers, as the batch recorded
// it beside its results: the machine, how the programs were built, the
// settings and the load. Nothing here looks at the machine the report runs
// on.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/report/results.h"

struct ContextItem {
    std::string key;    // for the JSON file
    std::string label;  // for the Markdown list
    std::string value;
};

// A batch's own record, "key=value" lines beside a results file as
// RESULTS.context: what the driver wrote (the machine, settings, build,
// programs, floor, start and end, the load of every pass) and what the main
// job adds (profile, seed, load_before and load_after, started and
// finished). Blank lines and lines beginning with '#' are skipped; of a key
// given twice, the later value holds, but for start_utc: batches appended
// to one results file started with the first.
std::map<std::string, std::string> parse_batch_context(const std::string& text);
bool read_batch_context(const std::string& path, std::map<std::string, std::string>& values, std::string& error);

// The 1-minute load averages the driver recorded after each pass, from the
// record's "load_pass=P L1 L5 L15" lines, in order; lines without a load
// are skipped.
std::vector<double> parse_pass_loads(const std::string& text);
bool read_pass_loads(const std::string& path, std::vector<double>& loads);

// The POSIX cksum of some bytes (the CRC that `cksum FILE` prints).
uint32_t posix_cksum(const std::string& bytes);

// The cksum of a file; not known when it cannot be read.
FileCksum file_cksum(const std::string& path);
// "cksum 1813675868, 26 bytes"; empty when not known.
std::string cksum_text(const FileCksum& sum);
