// Memory pages for a program's start, when every thread fills fresh memory at once.
#pragma once

#include <cstddef>

namespace orvo_ui::heap_pages {

// Fresh heap pages are mapped one fault at a time as they are first touched, and on some virtual
// machines a fault costs more than ten microseconds: a loaded document (some 80 bytes of heap per
// stored byte, in small records), a text renderer's first fonts or a first frame touch thousands
// of them. Asking for the pages in one request first saves most of that. Makes at least `bytes`
// (up to 32 MiB) of the calling thread's heap resident, on huge pages where the kernel grants
// them; a hint only.
void make_resident(size_t bytes);

// The size of the transparent huge pages the kernel hands out to memory that asks for them; 0
// when it hands out none on request.
size_t huge_page_size();

// The same for memory the caller already holds (a window's pixel buffer): maps the whole pages
// inside [begin, begin + bytes) in one request. A hint only (older kernels refuse it).
void populate(void* begin, size_t bytes);

// Returns free heap pages to the system (what loading freed, what make_resident prepared and
// nothing used): the main heap's free end, and the whole free pages between blocks in every
// thread's heap (glibc keeps the free end of another thread's heap).
void give_back_free();

}  // namespace orvo_ui::heap_pages
