#pragma once

#include <string>
#include <string_view>

namespace orvo_ui::utf8 {

bool is_valid(std::string_view text);
// The text with every invalid sequence replaced by U+FFFD.
std::string make_valid(std::string_view text);
// Start of the character that ends before byte `index` (0 at the start).
size_t previous_char(std::string_view text, size_t index);
// End of the character that starts at byte `index` (the size at the end).
size_t next_char(std::string_view text, size_t index);
// True when `index` is not inside a multi-byte character.
bool is_char_boundary(std::string_view text, size_t index);
// Decodes the character at `index` (U+FFFD for an invalid byte).
char32_t decode_at(std::string_view text, size_t index);
void append(std::string& out, char32_t code_point);
size_t char_count(std::string_view text);

}  // namespace orvo_ui::utf8
