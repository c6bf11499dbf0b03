// Heap pages made resident up front: a thread's later allocations find them mapped (no page fault
// each), and giving the free pages back returns what the main heap did not use.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <orvo_ui/heap_pages.h>

namespace {

constexpr size_t kTouched = size_t{4} << 20;
constexpr size_t kBlock = 4000;

// Page faults of a fresh thread while it allocates and fills 4 MB in small blocks, after
// making `resident` bytes of its heap resident. The blocks stay allocated until the count is
// taken, then go back to the heap.
long faults_filling_a_fresh_heap(size_t resident) {
    long faults = -1;
    std::thread worker([&] {
        if (resident) orvo_ui::heap_pages::make_resident(resident);
        rusage before{}, after{};
        getrusage(RUSAGE_THREAD, &before);
        std::vector<void*> blocks;
        blocks.reserve(kTouched / kBlock);
        for (size_t filled = 0; filled < kTouched; filled += kBlock) {
            void* block = std::malloc(kBlock);
            std::memset(block, 1, kBlock);
            blocks.push_back(block);
        }
        getrusage(RUSAGE_THREAD, &after);
        for (void* block : blocks) std::free(block);
        faults = after.ru_minflt - before.ru_minflt;
    });
    worker.join();
    return faults;
}

long resident_kb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The flags of the mapping holding `address`, as /proc/self/smaps lists them ("rd wr mr ...").
std::string mapping_flags(uintptr_t address) {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long long start = 0, end = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> start >> dash >> end && dash == '-') {
            inside = start <= address && address < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line.substr(8) + " ";
        }
    }
    return "";
}

TEST(HeapPages, AThreadFillsPagesMadeResidentWithoutFaultingThemInOneByOne) {
    const long page_by_page = faults_filling_a_fresh_heap(0);
    // 4 MB is a thousand pages, unless the kernel backs the heap with huge pages by itself.
    if (page_by_page < 500) GTEST_SKIP() << "only " << page_by_page << " faults page by page";
    EXPECT_LT(faults_filling_a_fresh_heap(size_t{8} << 20), 50) << "page by page: " << page_by_page;
}

// Each first use of a fresh page also misses the address translation cache; where the kernel
// hands out huge pages on request, the pages made resident ask for them.
TEST(HeapPages, PagesMadeResidentAskForHugePages) {
    if (orvo_ui::heap_pages::huge_page_size() == 0) GTEST_SKIP() << "no transparent huge pages on request";
    std::string flags;
    std::thread worker([&] {
        orvo_ui::heap_pages::make_resident(size_t{8} << 20);
        // Served from the pages just made resident.
        void* block = std::malloc(size_t{6} << 20);
        flags = mapping_flags(reinterpret_cast<uintptr_t>(block) + (size_t{3} << 20));
        std::free(block);
    });
    worker.join();
    ASSERT_FALSE(flags.empty());
    EXPECT_NE(flags.find(" hg "), std::string::npos) << flags;
}

TEST(HeapPages, GivingBackFreePagesReturnsWhatTheMainHeapDidNotUse) {
    orvo_ui::heap_pages::make_resident(size_t{16} << 20);
    const long prepared = resident_kb();
    orvo_ui::heap_pages::give_back_free();
    EXPECT_LT(resident_kb(), prepared - 12 * 1024);
}

}  // namespace
