// Calls prefer_huge_pages() and prints whether this process image was started by it (the
// environment it was started with names what the image before it held), whether a thread's
// allocations come from the main heap, and what the environment holds afterwards (what programs
// it starts would inherit).
#include <orvo_ui/huge_pages.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <unistd.h>

#include "../support/sanitizer.h"

// The main heap grows at the program break; the heaps glibc makes for other threads are
// mappings far above it. A sanitizer's allocator takes glibc's place: nothing to see then.
const char* thread_allocates_from_main_heap() {
#ifdef ORVO_TEST_UNDER_SANITIZER
    return "(sanitizer)";
#else
    void* block = nullptr;
    std::thread([&] { block = std::malloc(64); }).join();
    const bool below_break = reinterpret_cast<uintptr_t>(block) < reinterpret_cast<uintptr_t>(sbrk(0));
    std::free(block);
    return below_break ? "yes" : "no";
#endif
}

int main() {
    orvo_ui::persist::prefer_huge_pages();
    std::ifstream in("/proc/self/environ", std::ios::binary);
    std::string start((std::istreambuf_iterator<char>(in)), {});
    bool re_executed = false;
    for (size_t at = 0; at < start.size();) {
        size_t end = start.find('\0', at);
        if (end == std::string::npos) end = start.size();
        std::string entry = start.substr(at, end - at);
        if (entry.rfind("ORVO_TUNABLES_BEFORE=", 0) == 0) re_executed = true;
        at = end + 1;
    }
    std::string name;
    std::getline(std::ifstream("/proc/self/comm"), name);
    const char* now = std::getenv("GLIBC_TUNABLES");
    std::printf("name: %s\nre-executed: %s\nthreads share the main heap: %s\nleft for children: %s\nmarker: %s\n",
                name.c_str(), re_executed ? "yes" : "no", thread_allocates_from_main_heap(),
                now ? now : "(unset)", std::getenv("ORVO_TUNABLES_BEFORE") ? "set" : "(unset)");
}
