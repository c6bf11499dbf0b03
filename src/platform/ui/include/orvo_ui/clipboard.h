#pragma once

#include <string>

namespace orvo_ui::clipboard {

// The system clipboard while a window is open; a process-local clipboard otherwise (shots, tests).
void set_text(const std::string& text);
std::string get_text();

}  // namespace orvo_ui::clipboard
