#pragma once

// Grapheme edges of UTF-8 text as the chat has always drawn them (the toolkit's text layout
// used the same rules), so initials work out the same with or without a text library.
#include <cstddef>
#include <string_view>
#include <vector>

namespace orvo_ui {

// Byte offsets of the grapheme edges of valid UTF-8 `text`, 0 and the size included.
std::vector<size_t> grapheme_edges(std::string_view text);

}  // namespace orvo_ui
