// What the driver records of the machine: the virtual machine as the CPU
// shows it, the memory-copy floor and its sizes, the copy by several
// threads, and the SHA-256 of an executable.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "machine/floor.h"
#include "machine/machine.h"
#include "machine/sha256.h"
#include "tests/data_tools/test_dir.h"

namespace {

TEST(Machine, VirtualMachineAsTheCpuShowsIt) {
    const struct {
        bool flag;
        const char* signature;
        const char* xen;
        const char* text;
    } cases[] = {
        {true, "KVMKVMKVM", "", "yes, hypervisor KVM"},
        {true, "Microsoft Hv", "", "yes, hypervisor Microsoft Hyper-V"},
        {true, "NewVisor", "", "yes, hypervisor NewVisor"},
        {true, "", "", "yes (the CPU runs under a hypervisor that does not name itself)"},
        {false, "", "", "no hypervisor shown by the CPU"},
        {false, "", "xen", "yes, hypervisor xen"},
    };
    for (const auto& c : cases) EXPECT_EQ(virtual_machine_text(c.flag, c.signature, c.xen), c.text) << c.signature;
    bool listed = false;
    for (const MachineItem& item : machine_items()) listed |= item.key == "virtual_machine";
    EXPECT_TRUE(listed);
}

// The kernel writes "32768K"; a size with anything else about it, or past
// 64 bits once its unit is applied, is passed over.
TEST(Floor, ACacheSizeIsDigitsAndOneUnitAtMost) {
    constexpr uint64_t kUntouched = 4242;
    const struct {
        std::string text;
        bool ok;
        uint64_t bytes;
    } cases[] = {
        {"32768K", true, uint64_t(32768) << 10},
        {"48M", true, uint64_t(48) << 20},
        {"1G", true, uint64_t(1) << 30},
        {"4096", true, 4096},
        {"0K", true, 0},
        {"0032K", true, uint64_t(32) << 10},
        {"18014398509481983K", true, UINT64_MAX >> 10 << 10},  // the most that fits
        {"18014398509481984K", false, kUntouched},             // 2^64 bytes
        {"18446744073709551616", false, kUntouched},
        {"", false, kUntouched},
        {"K", false, kUntouched},
        {"32768KB", false, kUntouched},
        {"32768KK", false, kUntouched},
        {"32768k", false, kUntouched},
        {"32768X", false, kUntouched},
        {"-5K", false, kUntouched},
        {"+5K", false, kUntouched},
        {" 5K", false, kUntouched},
        {"5 K", false, kUntouched},
        {"1.5M", false, kUntouched},
        {"0x10K", false, kUntouched},
    };
    for (const auto& c : cases) {
        uint64_t bytes = kUntouched;
        EXPECT_EQ(parse_cache_size(c.text, bytes), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(bytes, c.bytes) << '"' << c.text << '"';
    }
}

TEST(Floor, TakesTheFastestCopy) {
    // Injected copy times: the floor is the least of them, whatever order
    // they come in, and the copies stop after 10 once they add up to 250 ms.
    const std::vector<double> times = {30, 40, 20, 35, 50, 25, 45, 33, 31, 60, 5, 1};
    size_t calls = 0;
    EXPECT_EQ(fastest_copy_ms([&] { return times[calls++]; }), 20);
    EXPECT_EQ(calls, 10u);
    // Quick copies go on until a quarter of a second, at most 200 of them.
    calls = 0;
    EXPECT_EQ(fastest_copy_ms([&] { return ++calls == 150 ? 0.25 : 0.5; }), 0.25);
    EXPECT_EQ(calls, 200u);
    calls = 0;
    EXPECT_EQ(fastest_copy_ms([&] { return 100.0 - double(++calls); }), 90);  // ten copies: 99 down to 90
    // A real copy takes some time, rotating through 64 pairs of 16 KiB
    // arrays to stay out of a 1 MiB cache, or through one.
    EXPECT_GT(memcpy_floor_ms(64, 64, uint64_t(1) << 20), 0.0);
    EXPECT_GT(memcpy_floor_ms(64, 64, 0), 0.0);
}

TEST(Floor, CopiesRotateThroughEnoughArraysToMissTheCache) {
    const uint64_t mib = uint64_t(1) << 20;
    struct Case {
        uint64_t arrayBytes, cacheBytes, pairs;
    };
    for (const Case& c : {Case{16 * mib, 32 * mib, 2}, Case{256 * 1024, 32 * mib, 128}, Case{3, 10, 4},
                          Case{32 * mib, 32 * mib, 1}, Case{64 * mib, 32 * mib, 1}, Case{mib, 0, 1}}) {
        EXPECT_EQ(copy_pairs(c.arrayBytes, c.cacheBytes), c.pairs) << c.arrayBytes << " " << c.cacheBytes;
        // Between two copies of one pair, twice the cache at least goes by.
        EXPECT_GE(2 * c.arrayBytes * c.pairs, 2 * c.cacheBytes);
    }
    // The pairs count against the memory: 128 pairs of 256 KiB arrays take
    // 64 MiB, over half of 100 MiB.
    const uint64_t little = 100 * mib;
    EXPECT_EQ(floor_refusal(256, 256, little, 0), "");
    EXPECT_NE(floor_refusal(256, 256, little, 32 * mib).find("needs 64 MiB"), std::string::npos);
    EXPECT_EQ(floor_refusal(256, 256, little, 16 * mib), "");
    EXPECT_EQ(floor_refusal(4096, 4096, uint64_t(1) << 40, 32 * mib), "");
}

TEST(Floor, SizesWhoseCopyIsNotTimed) {
    const uint64_t lots = uint64_t(1) << 40, little = uint64_t(100) << 20;
    EXPECT_EQ(floor_refusal(16384, 16384, lots), "");
    EXPECT_EQ(floor_refusal(16384, 16384, 0), "");  // memory unknown: the pixel cap alone
    EXPECT_NE(floor_refusal(46340, 46340, lots).find("46340 × 46340 pixels is over the 268435456 pixels"),
              std::string::npos);
    EXPECT_NE(floor_refusal(16384, 16385, 0), "");
    EXPECT_EQ(floor_refusal(2048, 2048, little), "");  // 32 MiB of arrays
    EXPECT_NE(floor_refusal(4096, 4096, little).find("needs 128 MiB, over half of the 100 MiB available"),
              std::string::npos);
    EXPECT_NE(floor_refusal(0, 5, lots), "");
}

TEST(Floor, SmallImagesShareTheirPagesAndACopyBySeveralThreadsTakesTime) {
    // A 10 x 20 image needs thousands of pairs to miss a 32 MiB cache: on
    // cache lines of their own they take about twice the cache, where a page
    // each took over 300 MiB.
    EXPECT_GT(memcpy_floor_ms(10, 20, uint64_t(32) << 20), 0.0);
    for (const int threads : {1, 2, 3}) EXPECT_GT(parallel_copy_ms(64, 70, threads), 0.0) << threads;
    EXPECT_EQ(parallel_copy_ms(0, 70, 2), 0.0);
    EXPECT_EQ(parallel_copy_ms(64, 70, 0), 0.0);
}

TEST(Machine, TheItemsTheDriverRecords) {
    std::vector<std::string> keys;
    for (const MachineItem& item : machine_items()) {
        keys.push_back(item.key);
        EXPECT_FALSE(item.value.empty()) << item.key;
        EXPECT_EQ(item.value.find('\n'), std::string::npos) << item.key;
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"cpu", "cpus_online", "cpus_usable", "cores", "caches", "governor", "boost",
                                        "memory", "virtual_machine", "kernel", "kernel_release", "clock"}));
    EXPECT_GE(usable_cpus(), 1);
}

TEST(Sha256, DigestsAsSha256sumPrintsThem) {
    const struct {
        std::string bytes;
        const char* hex;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // The third is 56 bytes: its length goes into a block of its own.
    for (size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(sha256_hex(cases[k].bytes), cases[k].hex) << k;
    // Fed in pieces of every length, the digest is the one of the whole.
    const std::string text(200, 'q');
    for (size_t piece = 1; piece < 70; ++piece) {
        Sha256 digest;
        for (size_t at = 0; at < text.size(); at += piece)
            digest.add(reinterpret_cast<const unsigned char*>(text.data() + at), std::min(piece, text.size() - at));
        EXPECT_EQ(digest.hex(), sha256_hex(text)) << piece;
    }
    const std::string path = testDir() + "sha256_input";
    std::ofstream(path, std::ios::binary) << "abc";
    std::string hex, error;
    ASSERT_TRUE(sha256_file(path, hex, error)) << error;
    EXPECT_EQ(hex, cases[1].hex);
    EXPECT_FALSE(sha256_file(testDir() + "no_such_file", hex, error));
    EXPECT_EQ(error, "No such file or directory");
}

}  // namespace
