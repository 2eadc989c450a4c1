// The blocks of the image and working-array allocator: a ready block has
// every page in memory, and a large block is advised into huge pages to its
// last byte, so no part of it is left on small pages.

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "image/memory.h"

namespace {

struct Mapping {
    uintptr_t begin = 0, end = 0;
    bool hugeAdvised = false;  // VmFlags holds "hg": MADV_HUGEPAGE was applied
};

std::vector<Mapping> mappings() {
    std::vector<Mapping> found;
    std::ifstream smaps("/proc/self/smaps");
    for (std::string line; std::getline(smaps, line);) {
        if (line.rfind("VmFlags:", 0) == 0) {
            if (!found.empty()) {
                std::istringstream flags(line.substr(8));
                for (std::string flag; flags >> flag;) found.back().hugeAdvised |= flag == "hg";
            }
            continue;
        }
        // A mapping's first line: "begin-end perms ...", both in hexadecimal.
        const size_t dash = line.find('-'), space = line.find(' ');
        if (dash == std::string::npos || space == std::string::npos || dash > space) continue;
        char* stop = nullptr;
        const uintptr_t begin = std::strtoull(line.c_str(), &stop, 16);
        if (stop != line.c_str() + dash) continue;
        const uintptr_t end = std::strtoull(line.c_str() + dash + 1, &stop, 16);
        if (stop != line.c_str() + space) continue;
        found.push_back({begin, end, false});
    }
    return found;
}

// The bytes of [begin, end) that lie in no mapping advised into huge pages.
size_t bytesNotHugeAdvised(uintptr_t begin, uintptr_t end) {
    size_t covered = 0;
    for (const Mapping& mapping : mappings())
        if (mapping.hugeAdvised && mapping.begin < end && mapping.end > begin)
            covered += std::min(end, mapping.end) - std::max(begin, mapping.begin);
    return (end - begin) - covered;
}

bool kernelTakesHugePageAdvice() {
#ifdef MADV_HUGEPAGE
    const size_t bytes = size_t{4} << 20;
    void* probe = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED) return false;
    const bool taken = madvise(probe, bytes, MADV_HUGEPAGE) == 0;
    munmap(probe, bytes);
    return taken;
#else
    return false;
#endif
}

TEST(Memory, ReadyBlocksHaveEveryPageInMemory) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    for (const size_t bytes : {size_t{1}, size_t{5000}, (size_t{4} << 20) + 1, (size_t{9} << 20) + 12345}) {
        SCOPED_TRACE(bytes);
        void* block = allocate_ready(bytes);
        ASSERT_NE(block, nullptr);
        const uintptr_t first = reinterpret_cast<uintptr_t>(block) / page * page;
        const uintptr_t end = reinterpret_cast<uintptr_t>(block) + bytes;
        std::vector<unsigned char> resident((end - first + page - 1) / page);
        ASSERT_EQ(mincore(reinterpret_cast<void*>(first), end - first, resident.data()), 0);
        size_t absent = 0;
        for (const unsigned char state : resident) absent += (state & 1) == 0;
        EXPECT_EQ(absent, 0u);
        std::free(block);
    }
}

// A block that starts inside a page and ends in the next: the writes a page
// apart from its start miss the last page, which only its last byte is on.
TEST(Memory, TouchingABlockThatStartsInsideAPageReachesItsLastPage) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    for (const size_t start : {size_t{8}, page / 2, page - 1}) {
        SCOPED_TRACE(start);
        void* pages = mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(pages, MAP_FAILED);
        unsigned char before[3] = {1, 1, 1};
        ASSERT_EQ(mincore(pages, 3 * page, before), 0);
        ASSERT_EQ(before[0] & 1, 0) << "a fresh mapping is not in memory yet";
        touch_pages(static_cast<char*>(pages) + start, page);  // ends on the second page
        unsigned char resident[3] = {0, 0, 0};
        ASSERT_EQ(mincore(pages, 3 * page, resident), 0);
        EXPECT_EQ(resident[0] & 1, 1);
        EXPECT_EQ(resident[1] & 1, 1);
        EXPECT_EQ(resident[2] & 1, 0);
        munmap(pages, 3 * page);
    }
}

TEST(Memory, LargeBlocksAreAdvisedIntoHugePagesToTheirLastByte) {
    if (!kernelTakesHugePageAdvice()) GTEST_SKIP() << "the kernel takes no huge-page advice";
    const size_t mib = size_t{1} << 20;
    // Whole huge pages, and sizes that end 1 byte, most of a huge page and
    // an odd amount past the last whole one, as the working arrays do.
    for (const size_t bytes : {4 * mib, 4 * mib + 1, 6 * mib - 4, 9 * mib + 12345, 67 * mib + 4 * 4093}) {
        SCOPED_TRACE(bytes);
        void* block = allocate_ready(bytes);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % (2 * mib), 0u);
        const uintptr_t begin = reinterpret_cast<uintptr_t>(block);
        EXPECT_EQ(bytesNotHugeAdvised(begin, begin + bytes), 0u);
        std::free(block);
    }
}

}  // namespace
