#include "tools/report/context.h"

#include <sched.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <array>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "tools/report/build_info.h"

namespace {

const char* const kCommit =
#include "tools/report/commit.inc"
    ;

std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

std::string cpuinfoValue(const std::string& line) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return "";
    const size_t start = line.find_first_not_of(" \t", colon + 1);
    return start == std::string::npos ? "" : line.substr(start);
}

std::string cores() {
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
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    std::string text = std::to_string(online) + " CPUs online";
    cpu_set_t usable;
    CPU_ZERO(&usable);
    if (sched_getaffinity(0, sizeof usable, &usable) == 0 && CPU_COUNT(&usable) != online)
        text += " (" + std::to_string(CPU_COUNT(&usable)) + " usable by this process)";
    if (!physical.empty())
        text += ", " + std::to_string(physical.size()) + " cores in " +
                std::to_string(std::max<size_t>(1, packages.size())) + (packages.size() > 1 ? " packages" : " package");
    return text;
}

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
    std::memcpy(raw, &ebx, 4);
    std::memcpy(raw + 4, &ecx, 4);
    std::memcpy(raw + 8, &edx, 4);
    std::string signature;
    for (const char c : raw)
        if (c >= ' ' && c <= '~') signature += c;
    while (!signature.empty() && signature.back() == ' ') signature.pop_back();
    return signature;
#else
    return "";
#endif
}

bool cpuFlagHypervisor() {
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);)
        if (line.rfind("flags", 0) == 0) return (" " + cpuinfoValue(line) + " ").find(" hypervisor ") != std::string::npos;
    return false;
}

const std::array<uint32_t, 256> kCrcTable = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int bit = 0; bit < 8; ++bit) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        table[i] = c;
    }
    return table;
}();

uint32_t crcStep(uint32_t crc, unsigned char byte) { return (crc << 8) ^ kCrcTable[((crc >> 24) ^ byte) & 0xffu]; }

}  // namespace

std::string hypervisor_name(const std::string& signature) {
    static const std::pair<const char*, const char*> kKnown[] = {
        {"KVMKVMKVM", "KVM"},          {"Microsoft Hv", "Microsoft Hyper-V"}, {"VMwareVMware", "VMware"},
        {"XenVMMXenVMM", "Xen"},       {"TCGTCGTCGTCG", "QEMU (TCG)"},        {"VBoxVBoxVBox", "VirtualBox"},
        {"bhyve bhyve", "bhyve"},      {"ACRNACRNACRN", "ACRN"},              {"QNXQVMBSQG", "QNX"},
        {"lrpepyh  vr", "Parallels"},  {"Linux KVM Hv", "KVM (Hyper-V interface)"},
    };
    for (const auto& [raw, name] : kKnown)
        if (signature == raw) return name;
    return signature;
}

std::string virtual_machine_text(bool cpuSaysHypervisor, const std::string& signature, const std::string& xenType) {
    if (!xenType.empty()) return "yes, hypervisor " + xenType;
    if (!cpuSaysHypervisor) return "no hypervisor shown by the CPU";
    return signature.empty() ? "yes (the CPU runs under a hypervisor that does not name itself)"
                             : "yes, hypervisor " + hypervisor_name(signature);
}

std::vector<ContextItem> machine_context() {
    std::string cpu;
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);)
        if (line.rfind("model name", 0) == 0) {
            cpu = cpuinfoValue(line);
            break;
        }
    utsname name{};
    uname(&name);
    if (cpu.empty()) cpu = name.machine;
    const std::string governor = firstLine("/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor");
    // Leaf 0x40000000 means something only under a hypervisor.
    const bool underHypervisor = cpuFlagHypervisor();
    return {
        {"cpu", "CPU", cpu},
        {"cores", "Cores", cores()},
        {"caches", "Caches (CPU 0)", caches()},
        {"governor", "Frequency governor", governor.empty() ? "not shown by the kernel" : governor},
        {"boost", "Boost", boost()},
        {"memory", "Memory", memory()},
        {"virtual_machine", "Virtual machine",
         virtual_machine_text(underHypervisor, underHypervisor ? hypervisorSignature() : "",
                              firstLine("/sys/hypervisor/type"))},
        {"kernel", "Kernel", std::string(name.sysname) + " " + name.release + " " + name.version + " " + name.machine},
        {"clock", "Clock", clockText()},
    };
}

std::vector<ContextItem> build_context() {
    const std::string commit = kCommit;
    return {
        {"compiler", "Compiler", CCL_COMPILER},
        {"build_type", "Build type", *CCL_BUILD_TYPE ? CCL_BUILD_TYPE : "none given"},
        {"flags", "Flags", CCL_CXX_FLAGS},
        {"commit", "Commit", commit.empty() ? "not built from a git checkout" : commit},
    };
}

std::map<std::string, std::string> parse_batch_context(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        while (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0) continue;
        values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

bool read_batch_context(const std::string& path, std::map<std::string, std::string>& values, std::string& error) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "not a regular file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in && !in.eof()) {
        error = "cannot be read";
        return false;
    }
    values = parse_batch_context(text.str());
    return true;
}

std::vector<double> parse_pass_loads(const std::string& text) {
    std::vector<double> loads;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("load_pass=", 0) != 0) continue;
        std::istringstream fields(line.substr(10));
        long pass = 0;
        double one = 0;
        if (fields >> pass >> one && std::isfinite(one) && one >= 0) loads.push_back(one);
    }
    return loads;
}

bool read_pass_loads(const std::string& path, std::vector<double>& loads) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    loads = parse_pass_loads(text.str());
    return true;
}

uint32_t posix_cksum(const std::string& bytes) {
    uint32_t crc = 0;
    for (const char c : bytes) crc = crcStep(crc, static_cast<unsigned char>(c));
    for (uint64_t length = bytes.size(); length; length >>= 8)
        crc = crcStep(crc, static_cast<unsigned char>(length & 0xffu));
    return ~crc;
}

FileCksum file_cksum(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in && !in.eof()) return {};
    const std::string bytes = text.str();
    return {true, posix_cksum(bytes), bytes.size()};
}

std::string cksum_text(const FileCksum& sum) {
    return sum.known ? "cksum " + std::to_string(sum.crc) + ", " + std::to_string(sum.bytes) + " bytes" : "";
}

std::string load_average() {
    std::istringstream fields(firstLine("/proc/loadavg"));
    std::string one, five, fifteen;
    return fields >> one >> five >> fifteen ? one + " " + five + " " + fifteen : "";
}
