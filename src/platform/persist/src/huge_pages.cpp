#include "orvo_ui/huge_pages.h"

#include <orvo_ui/heap_pages.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace orvo_ui::persist {

namespace {

constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr const char* kHugePagesTunable = "glibc.malloc.hugetlb=1";
// glibc backs only its main heap with huge pages, not the heaps it makes for other threads, and
// the store opens on a thread of its own: with one heap for all threads the document gets them.
constexpr const char* kOneHeapTunable = "glibc.malloc.arena_max=1";
// Set for the re-executed process only: it tells what GLIBC_TUNABLES held before ("" for unset).
constexpr const char* kTunablesBefore = "ORVO_TUNABLES_BEFORE";

std::vector<std::string> own_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> args;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

void restore_environment(const char* before) {
    if (*before)
        setenv(kTunables, before, 1);
    else
        unsetenv(kTunables);
    unsetenv(kTunablesBefore);
}

}  // namespace

void prefer_huge_pages() {
    if (const char* before = std::getenv(kTunablesBefore)) {
        restore_environment(before);
        return;
    }
    const char* tunables = std::getenv(kTunables);
    std::string current = tunables ? tunables : "";
    if (current.find("glibc.malloc.hugetlb") != std::string::npos || orvo_ui::heap_pages::huge_page_size() == 0) return;
    std::vector<std::string> args = own_arguments();
    if (args.empty()) return;
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::string added = kHugePagesTunable;
    if (current.find("glibc.malloc.arena_max") == std::string::npos) added = added + ":" + kOneHeapTunable;
    setenv(kTunablesBefore, current.c_str(), 1);
    setenv(kTunables, current.empty() ? added.c_str() : (current + ":" + added).c_str(), 1);
    // The program's own path keeps its name (as top and pkill see it); /proc/self/exe would
    // name it "exe". That link still serves when the path is gone (the program was replaced).
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) execv(program.c_str(), argv.data());
    execv("/proc/self/exe", argv.data());
    restore_environment(current.c_str());  // exec failed: go on as we are
}

}  // namespace orvo_ui::persist
