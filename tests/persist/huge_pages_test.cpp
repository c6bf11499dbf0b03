// The start-up switch to huge pages: the re-executed process runs with the tunables under its own
// name (kept to 15 characters by the kernel) and its threads allocate from the main heap (the one
// glibc backs with huge pages), the programs it starts inherit the environment as it was, and a
// setting of the user's own is left alone.
#include <gtest/gtest.h>

#include <orvo_ui/heap_pages.h>

#include <string>

#include "../support/command_output.h"
#include "../support/sanitizer.h"

namespace {

// What the probe says of its threads' heap: under a sanitizer (whose allocator replaces glibc's)
// it cannot tell.
std::string heap_line(bool shared) {
#ifdef ORVO_TEST_UNDER_SANITIZER
    (void)shared;
    return "threads share the main heap: (sanitizer)\n";
#else
    return std::string("threads share the main heap: ") + (shared ? "yes" : "no") + "\n";
#endif
}

std::string run_probe(const std::string& environment) {
    return orvo_test_support::command_output("env -u GLIBC_TUNABLES -u ORVO_TUNABLES_BEFORE " + environment +
                                             " " HUGE_PAGES_PROBE);
}

}  // namespace

TEST(HugePages, ReExecutesWithTheTunableAndRestoresTheEnvironment) {
    if (orvo_ui::heap_pages::huge_page_size() == 0) GTEST_SKIP() << "transparent huge pages are off";
    struct Case {
        const char* name;
        std::string environment;
        std::string expected;
    };
    const Case cases[] = {
        {"nothing set", "",
         "name: huge_pages_prob\nre-executed: yes\n" + heap_line(true) + "left for children: (unset)\nmarker: (unset)\n"},
        {"other tunables of the user's", "GLIBC_TUNABLES=glibc.malloc.tcache_count=9",
         "name: huge_pages_prob\nre-executed: yes\n" + heap_line(true) +
             "left for children: glibc.malloc.tcache_count=9\nmarker: (unset)\n"},
        {"the user's own number of heaps", "GLIBC_TUNABLES=glibc.malloc.arena_max=2",
         "name: huge_pages_prob\nre-executed: yes\n" + heap_line(false) +
             "left for children: glibc.malloc.arena_max=2\nmarker: (unset)\n"},
        {"the user's own choice of huge pages", "GLIBC_TUNABLES=glibc.malloc.hugetlb=0",
         "name: huge_pages_prob\nre-executed: no\n" + heap_line(false) +
             "left for children: glibc.malloc.hugetlb=0\nmarker: (unset)\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(run_probe(c.environment), c.expected) << c.name;
}
