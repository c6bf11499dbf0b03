#include "orvo_ui/heap_pages.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

namespace orvo_ui::heap_pages {

namespace {

// glibc serves blocks up to this size from a thread's heap when told to (its own ceiling).
constexpr size_t kLargestHeapBlock = size_t{32} << 20;

// Gives `advice` for the whole `unit`-aligned units (a power of two) inside [begin, begin + bytes).
void advise_inside(void* begin, size_t bytes, uintptr_t unit, int advice) {
    const uintptr_t first = (reinterpret_cast<uintptr_t>(begin) + unit - 1) & ~(unit - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(begin) + bytes) & ~(unit - 1);
    if (end > first) (void)madvise(reinterpret_cast<void*>(first), end - first, advice);
}

// A fresh page also costs a miss in the translation cache at first use, which a virtual machine
// pays twice over; a huge page covers 512 of them.
void ask_for_huge_pages(void* begin, size_t bytes) {
#ifdef MADV_HUGEPAGE
    const size_t huge = huge_page_size();
    if (huge != 0 && (huge & (huge - 1)) == 0) advise_inside(begin, bytes, huge, MADV_HUGEPAGE);
#else
    (void)begin;
    (void)bytes;
#endif
}

}  // namespace

size_t huge_page_size() {
    static const size_t size = [] {
        std::ifstream modes("/sys/kernel/mm/transparent_hugepage/enabled");
        std::string line;
        std::getline(modes, line);
        if (line.find("[always]") == std::string::npos && line.find("[madvise]") == std::string::npos)
            return size_t{0};
        std::ifstream pmd("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size");
        size_t bytes = 0;
        pmd >> bytes;
        return bytes;
    }();
    return size;
}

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
    ask_for_huge_pages(block, bytes);
    populate(block, bytes);
    std::free(block);
#else
    (void)bytes;
#endif
}

void populate(void* begin, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    advise_inside(begin, bytes, static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)), MADV_POPULATE_WRITE);
#else
    (void)begin;
    (void)bytes;
#endif
}

void give_back_free() { malloc_trim(0); }

}  // namespace orvo_ui::heap_pages
