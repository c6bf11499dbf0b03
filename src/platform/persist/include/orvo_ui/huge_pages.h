// Process start-up switch for the memory the store's document lives in.
#pragma once

namespace orvo_ui::persist {

// Makes glibc's malloc back the heap with transparent huge pages. A workspace document of a
// hundred thousand messages is a couple of hundred megabytes of small records; on 2 MiB pages,
// loading it and walking it miss the TLB far less (its load takes about a quarter less time).
// glibc reads its tunables only as a process starts, so this re-executes the process once with
// `glibc.malloc.hugetlb=1` added to GLIBC_TUNABLES, and `glibc.malloc.arena_max=1` unless the
// user set that one (glibc gives huge pages to its main heap only, and the store loads on a
// thread of its own: one heap for all threads), and in the re-executed process takes its own
// setting out of the environment again so that programs it starts do not inherit it. Call it
// first in main, before any thread starts. Does nothing when the kernel has transparent huge
// pages turned off, when the tunable is already set, or when the re-exec fails.
void prefer_huge_pages();

}  // namespace orvo_ui::persist
