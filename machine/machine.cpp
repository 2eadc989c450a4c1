/*
 * Collects facts about the host from the kernel's text files under /proc and /sys, a few system
 * calls and, on x86, the CPUID instruction, and returns them as key and value texts. machine_items
 * drives it: each helper opens its own source, shares no state with the others and hands back
 * finished text. A source that cannot be read costs only its own entry, which mostly falls back to
 * a "not shown" text. The one order that matters is that the hypervisor flag is read before the
 * CPUID signature.
 */
#include "machine/machine.h"

#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

namespace {

// A file that cannot be opened leaves the line empty, so callers treat a missing file and an empty
// one alike.
std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

// Splits at the first colon only, so a value may hold colons itself. A line with no colon, or with
// nothing but blanks after it, gives "".
std::string cpuinfoValue(const std::string& line) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return "";
    const size_t start = line.find_first_not_of(" \t", colon + 1);
    return start == std::string::npos ? "" : line.substr(start);
}

// Counts distinct (package, core) pairs, because core ids repeat between packages and hardware
// threads of one core repeat the pair: 2 packages of 8 cores with 2 threads each list 32
// processors but leave 16 pairs. The pairing relies on "physical id" coming before "core id" in
// each processor's block. Without any "core id" line the cores clause is left out.
std::string cores(long online, int usable) {
    std::ifstream info("/proc/cpuinfo");
    std::set<std::pair<std::string, std::string>> physical;  // (package, core)
    std::set<std::string> packages;
    std::string package = "0";
    for (std::string line; std::getline(info, line);) {
        if (line.rfind("physical id", 0) == 0) {
            package = cpuinfoValue(line);
            packages.insert(package);
        } else if (line.rfind("core id", 0) == 0) {
            physical.insert({package, cpuinfoValue(line)});
        }
    }
    std::string text = std::to_string(online) + " CPUs online";
    if (usable > 0 && usable != online) text += " (" + std::to_string(usable) + " usable by the batch)";
    if (!physical.empty())
        text += ", " + std::to_string(physical.size()) + " cores in " +
                std::to_string(std::max<size_t>(1, packages.size())) + (packages.size() > 1 ? " packages" : " package");
    return text;
}

// A level 1 cache of type Data and size 32K becomes "L1d 32K"; a unified cache gets no letter. A
// missing index is skipped and does not end the search.
std::string caches() {
    std::string text;
    const std::string dir = "/sys/devices/system/cpu/cpu0/cache/";
    for (int index = 0; index < 16; ++index) {
        const std::string at = dir + "index" + std::to_string(index) + "/";
        const std::string level = firstLine(at + "level"), type = firstLine(at + "type"), size = firstLine(at + "size");
        if (level.empty() || size.empty()) continue;
        const std::string kind = type == "Data" ? "d" : type == "Instruction" ? "i" : "";
        text += (text.empty() ? "" : ", ") + ("L" + level + kind + " " + size);
    }
    return text.empty() ? "not shown by the kernel" : text;
}

// The two files have opposite senses: 1 in the generic one means boost is on, 1 in no_turbo means
// it is off.
std::string boost() {
    const std::string generic = firstLine("/sys/devices/system/cpu/cpufreq/boost");
    if (generic == "1") return "on";
    if (generic == "0") return "off";
    const std::string noTurbo = firstLine("/sys/devices/system/cpu/intel_pstate/no_turbo");
    if (noTurbo == "0") return "on (intel_pstate)";
    if (noTurbo == "1") return "off (intel_pstate)";
    return "not shown by the kernel";
}

std::string memory() {
    std::ifstream info("/proc/meminfo");
    for (std::string line; std::getline(info, line);)
        if (line.rfind("MemTotal:", 0) == 0) {
            std::istringstream fields(line.substr(9));
            unsigned long long kib = 0;
            // Adding half a GiB, counted in KiB, before the division rounds to the nearest GiB:
            // 65700000 KiB gives 63, where plain division would give 62.
            if (fields >> kib) return std::to_string((kib + 512ULL * 1024) / (1024ULL * 1024)) + " GiB";
        }
    return "not shown by the kernel";
}

std::string clockText() {
    timespec resolution{};
    std::string text = "CLOCK_MONOTONIC, read by the labellers in whole microseconds";
    if (clock_getres(CLOCK_MONOTONIC, &resolution) == 0)
        text += "; resolution " + std::to_string(resolution.tv_sec * 1000000000L + resolution.tv_nsec) + " ns";
    return text;
}

// The hypervisor's own name from its CPUID signature (leaf 0x40000000),
// as lscpu shows it; empty off x86 or without a signature.
std::string hypervisorSignature() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(0x40000000u, eax, ebx, ecx, edx);
    char raw[13] = {};
    // The signature's twelve bytes lie in EBX, ECX, EDX, in that order, not in the order of the
    // registers' names.
    std::memcpy(raw, &ebx, 4);
    std::memcpy(raw + 4, &ecx, 4);
    std::memcpy(raw + 8, &edx, 4);
    std::string signature;
    // Drops the zero bytes that pad a short signature such as "KVMKVMKVM", but keeps inner spaces,
    // which hypervisor_name needs for an exact match.
    for (const char c : raw)
        if (c >= ' ' && c <= '~') signature += c;
    while (!signature.empty() && signature.back() == ' ') signature.pop_back();
    return signature;
#else
    return "";
#endif
}

// The blanks put round the list make the search match a whole word, at either end too. The first
// "flags" line decides for all CPUs; without one the answer is false.
bool cpuFlagHypervisor() {
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);)
        if (line.rfind("flags", 0) == 0)
            return (" " + cpuinfoValue(line) + " ").find(" hypervisor ") != std::string::npos;
    return false;
}

}  // namespace

int usable_cpus() {
    cpu_set_t usable;
    CPU_ZERO(&usable);
    if (sched_getaffinity(0, sizeof usable, &usable) != 0) return 0;
    return CPU_COUNT(&usable);
}

std::string hypervisor_name(const std::string& signature) {
    static const std::pair<const char*, const char*> kKnown[] = {
        {"KVMKVMKVM", "KVM"},
        {"Microsoft Hv", "Microsoft Hyper-V"},
        {"VMwareVMware", "VMware"},
        {"XenVMMXenVMM", "Xen"},
        {"TCGTCGTCGTCG", "QEMU (TCG)"},
        {"VBoxVBoxVBox", "VirtualBox"},
        {"bhyve bhyve", "bhyve"},
        {"ACRNACRNACRN", "ACRN"},
        {"QNXQVMBSQG", "QNX"},
        {"lrpepyh  vr", "Parallels"},
        {"Linux KVM Hv", "KVM (Hyper-V interface)"},
    };
    for (const auto& [raw, name] : kKnown)
        if (signature == raw) return name;
    return signature;
}

// A Xen type wins even when the CPU flag is absent; the signature counts only when the flag is
// set.
std::string virtual_machine_text(bool cpuSaysHypervisor, const std::string& signature, const std::string& xenType) {
    if (!xenType.empty()) return "yes, hypervisor " + xenType;
    if (!cpuSaysHypervisor) return "no hypervisor shown by the CPU";
    return signature.empty() ? "yes (the CPU runs under a hypervisor that does not name itself)"
                             : "yes, hypervisor " + hypervisor_name(signature);
}

std::vector<MachineItem> machine_items() {
    std::string cpu;
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);)
        if (line.rfind("model name", 0) == 0) {
            cpu = cpuinfoValue(line);
            break;
        }
    // Zeroed first, so that a failed uname leaves empty strings to read below.
    utsname name{};
    uname(&name);
    // Some architectures list no "model name"; the machine type, such as "aarch64", then stands
    // in.
    if (cpu.empty()) cpu = name.machine;
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    const int usable = usable_cpus();
    // CPU 0's governor stands for the whole machine; the others are not read.
    const std::string governor = firstLine("/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor");
    // Leaf 0x40000000 means something only under a hypervisor.
    const bool underHypervisor = cpuFlagHypervisor();
    return {
        {"cpu", cpu},
        {"cpus_online", std::to_string(online)},
        {"cpus_usable", usable > 0 ? std::to_string(usable) : "not shown by the kernel"},
        {"cores", cores(online, usable)},
        {"caches", caches()},
        {"governor", governor.empty() ? "not shown by the kernel" : governor},
        {"boost", boost()},
        {"memory", memory()},
        {"virtual_machine", virtual_machine_text(underHypervisor, underHypervisor ? hypervisorSignature() : "",
                                                 firstLine("/sys/hypervisor/type"))},
        {"kernel", std::string(name.sysname) + " " + name.release + " " + name.version + " " + name.machine},
        {"kernel_release", name.release},
        {"clock", clockText()},
    };
}
