#pragma once

#include <cstddef>

namespace orvo_ui::persist::detail {

// A loaded document keeps some 80 bytes of heap per stored byte, in small records. Fresh heap
// pages are mapped one fault at a time as they are first touched, and on some virtual machines a
// fault costs more than ten microseconds: asking for the pages in one request first saves most
// of that. Makes at least `bytes` (up to a cap) of this thread's heap resident; a hint only.
void make_heap_resident(size_t bytes);

}  // namespace orvo_ui::persist::detail
