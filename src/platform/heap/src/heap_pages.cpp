#include "orvo_ui/heap_pages.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace orvo_ui::heap_pages {

namespace {

// glibc serves blocks up to this size from a thread's heap when told to (its own ceiling).
constexpr size_t kLargestHeapBlock = size_t{32} << 20;

}  // namespace

void make_resident(size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    static std::once_flag settings;
    std::call_once(settings, [] {
        // What glibc settles on by itself once a program has freed a block this large: blocks
        // below it come from the heap (and stay there when freed, until trimmed) rather than
        // from mappings of their own. Set up front so the block below stays in the heap.
        mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargestHeapBlock));
        mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kLargestHeapBlock));
    });
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    bytes = std::min(bytes, kLargestHeapBlock - 2 * page);
    if (bytes < 4 * page) return;
    void* block = std::malloc(bytes);
    if (!block) return;
    populate(block, bytes);
    std::free(block);
#else
    (void)bytes;
#endif
}

void populate(void* begin, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(begin) + bytes) & ~(page - 1);
    if (end > first) (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
    (void)begin;
    (void)bytes;
#endif
}

void give_back_free() { malloc_trim(0); }

}  // namespace orvo_ui::heap_pages
