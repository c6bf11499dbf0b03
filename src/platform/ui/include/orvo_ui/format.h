#pragma once

#include <cstdint>
#include <string>

namespace orvo_ui::format {

// A byte count for people: "512 B", "1.5 KB", "83 KB", "2.4 MB", "1.1 GB" (1 KB = 1024 B).
std::string bytes(uint64_t count);

}  // namespace orvo_ui::format
