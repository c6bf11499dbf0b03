#pragma once

// The initials an avatar shows for a person's display name. Needs no window, drawing or text
// layout library, so command-line tools can work them out too.
#include <string>
#include <string_view>

namespace orvo_ui {

// Words are runs of non-space characters. A name of two words or more gives the first grapheme
// of each of the first two words, a name of one word its first two graphemes, upper-cased:
// "Ada Lovelace" → "AL", "prince" → "PR", "👩🏽‍💻 dev" → "👩🏽‍💻D", "  " → "".
// Bytes that are not UTF-8 read as U+FFFD.
std::string initials_for_name(std::string_view name);

}  // namespace orvo_ui
