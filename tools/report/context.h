#pragma once

// What a published result needs beside its numbers: the machine the report
// runs on, how the programs were built, and what the batch recorded about
// itself.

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

// CPU model, cores, caches, frequency governor and boost, memory, whether it
// is a virtual machine, kernel and the labellers' clock, as the kernel and
// the CPU show them on this machine.
std::vector<ContextItem> machine_context();

// "yes, hypervisor KVM" from the CPU's hypervisor flag (/proc/cpuinfo) and
// the hypervisor's CPUID signature ("KVMKVMKVM"), or from
// /sys/hypervisor/type (Xen's guests); "no hypervisor shown by the CPU".
std::string virtual_machine_text(bool cpuSaysHypervisor, const std::string& signature, const std::string& xenType);
// A hypervisor's name from its CPUID signature; an unknown one as it is.
std::string hypervisor_name(const std::string& signature);

// Compiler, build type and flags, recorded when the build was configured,
// and the project's commit, recorded when it was built.
std::vector<ContextItem> build_context();

// A batch's own record, "key=value" lines (written by the main job beside a
// results file as RESULTS.context): profile, seed, pinning (LABELBENCH_CPU),
// load_before and load_after (/proc/loadavg), started and finished. Blank
// lines and lines beginning with '#' are skipped.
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

// A value of /proc/loadavg, "0.52 0.61 0.70" (1, 5 and 15 minutes).
std::string load_average();
