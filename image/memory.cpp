#include "image/memory.h"

#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kSmallPage = 4096;

}  // namespace

void* allocate_pages(size_t bytes) {
    if (bytes == 0) bytes = 1;
    if (bytes < 2 * kHugePage) return std::malloc(bytes);
    if (bytes > SIZE_MAX - kHugePage) return nullptr;
    // The block takes whole huge pages: advising only the huge pages that
    // `bytes` fills would leave its last part, up to 2 MiB, on small pages,
    // which a routine's arrays then reach through many more TLB entries
    // than the rest.
    const size_t whole = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    void* block = nullptr;
    if (posix_memalign(&block, kHugePage, whole) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
    madvise(block, whole, MADV_HUGEPAGE);
#endif
    return block;
}

void touch_pages(void* block, size_t bytes) {
    // Volatile so the stores are kept although nothing reads them here.
    volatile char* bytesOf = static_cast<char*>(block);
    for (size_t offset = 0; offset < bytes; offset += kSmallPage) bytesOf[offset] = 0;
    if (bytes) bytesOf[bytes - 1] = 0;
}

void* allocate_ready(size_t bytes) {
    void* block = allocate_pages(bytes);
    if (block) touch_pages(block, bytes ? bytes : 1);
    return block;
}
