#pragma once

// The machine a batch runs on, as the kernel and the CPU show it to the
// process that asks: what a published result needs beside its numbers. The
// driver records it beside its results when a batch starts, so that every
// report of the batch, made later or elsewhere, names the machine the times
// were taken on.

#include <string>
#include <vector>

struct MachineItem {
    std::string key;  // as recorded: cpu, cores, ...
    std::string value;
};

// CPU model, CPUs online and usable by this process (its affinity mask,
// which the programs it starts inherit), cores, caches, frequency governor
// and boost, memory, whether it is a virtual machine, kernel and the
// labellers' clock. Keys: cpu, cpus_online, cpus_usable, cores, caches,
// governor, boost, memory, virtual_machine, kernel, kernel_release, clock.
std::vector<MachineItem> machine_items();

// "yes, hypervisor KVM" from the CPU's hypervisor flag (/proc/cpuinfo) and
// the hypervisor's CPUID signature ("KVMKVMKVM"), or from
// /sys/hypervisor/type (Xen's guests); "no hypervisor shown by the CPU".
std::string virtual_machine_text(bool cpuSaysHypervisor, const std::string& signature, const std::string& xenType);
// A hypervisor's name from its CPUID signature; an unknown one as it is.
std::string hypervisor_name(const std::string& signature);

// CPUs in this process's affinity mask, 0 when it cannot be read.
int usable_cpus();
