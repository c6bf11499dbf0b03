#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 as Unicode defines it: overlong forms, surrogates and values past U+10FFFF are invalid.
namespace orvo_base::utf8 {

// Length of the well-formed sequence that starts `text` (its first byte is 0x80 or above), or
// 0 when it is not one. Inline: JSON reading calls it for every non-ASCII character.
inline std::size_t sequence_length(std::string_view text) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    auto continuation = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
    const unsigned char lead = byte(0);
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2)) return 0;
        if (lead == 0xE0 && byte(1) < 0xA0) return 0;
        if (lead == 0xED && byte(1) > 0x9F) return 0;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
        if (lead == 0xF0 && byte(1) < 0x90) return 0;
        if (lead == 0xF4 && byte(1) > 0x8F) return 0;
        return 4;
    }
    return 0;
}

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
// The first `count` characters of `text` (a character is a lead byte and its continuation bytes).
std::string_view prefix(std::string_view text, size_t count);

}  // namespace orvo_base::utf8
