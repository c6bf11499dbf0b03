/*
 * Trims white space from both ends of a UTF-8 view without copying. leading_space recognises one
 * white-space character at the front, and trailing_space reuses it on the last one, two or three
 * bytes.
 */
#include "actions/white_space.h"

namespace chat {
namespace {

// Length of the white-space character at the start of `text`, 0 when there is none.
size_t leading_space(std::string_view text) {
    if (text.empty()) return 0;
    const auto c = static_cast<unsigned char>(text[0]);
    // Space plus tab through carriage return are the one-byte white space.
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    static constexpr std::string_view kSpaces[] = {
        "\xc2\x85", "\xc2\xa0", "\xe1\x9a\x80", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf",
        "\xe2\x81\x9f", "\xe3\x80\x80"};
    for (std::string_view space : kSpaces)
        if (text.starts_with(space)) return space.size();
    // U+2000..U+200A
    if (text.size() >= 3 && c == 0xe2 && static_cast<unsigned char>(text[1]) == 0x80 &&
        static_cast<unsigned char>(text[2]) >= 0x80 && static_cast<unsigned char>(text[2]) <= 0x8a)
        return 3;
    return 0;
}

size_t trailing_space(std::string_view text) {
    for (size_t len = 1; len <= 3 && len <= text.size(); ++len) {
        const std::string_view tail = text.substr(text.size() - len);
        // A tail counts only when one space fills it exactly, so a space followed by other bytes
        // is not taken.
        if (leading_space(tail) == len) return len;
    }
    return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    while (size_t n = leading_space(text)) text.remove_prefix(n);
    while (size_t n = trailing_space(text)) text.remove_suffix(n);
    return text;
}

}
