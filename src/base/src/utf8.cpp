/*
 * Walks UTF-8 text one sequence at a time with the strict length check from the header. Validation
 * stops at the first bad sequence, while repair, stepping and counting treat each bad byte as one
 * unit. Boundary tests look only at the continuation-byte bits.
 */
#include "orvo_base/utf8.h"

namespace orvo_base::utf8 {

namespace {

// Length of the valid sequence at `i`, or 0 when the bytes there are not valid UTF-8.
size_t sequence_length_at(std::string_view s, size_t i) {
    // ASCII bytes are one-byte sequences; sequence_length handles only lead bytes 0x80 and above.
    if (static_cast<unsigned char>(s[i]) < 0x80) return 1;
    return sequence_length(s.substr(i));
}

}  // namespace

bool is_valid(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        size_t n = sequence_length_at(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string make_valid(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t n = sequence_length_at(text, i);
        if (n == 0) {
            // Each bad byte becomes its own U+FFFD and the scan moves one byte on, so E2 82 41
            // gives two U+FFFD and then "A".
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

bool is_char_boundary(std::string_view text, size_t index) {
    // Index 0 and the end are boundaries; an index past the end is not.
    if (index == 0 || index >= text.size()) return index <= text.size();
    return (static_cast<unsigned char>(text[index]) & 0xc0) != 0x80;
}

size_t previous_char(std::string_view text, size_t index) {
    if (index > text.size()) index = text.size();
    if (index == 0) return 0;
    // Steps back over continuation bytes until it reaches a non-continuation byte or the start.
    size_t i = index - 1;
    while (i > 0 && !is_char_boundary(text, i)) --i;
    return i;
}

size_t next_char(std::string_view text, size_t index) {
    if (index >= text.size()) return text.size();
    size_t n = sequence_length_at(text, index);
    // An invalid byte advances by one, so loops such as char_count always make progress.
    return index + (n == 0 ? 1 : n);
}

char32_t decode_at(std::string_view text, size_t index) {
    if (index >= text.size()) return 0;
    size_t n = sequence_length_at(text, index);
    if (n == 0) return 0xfffd;
    auto c = static_cast<unsigned char>(text[index]);
    if (n == 1) return c;
    // Keeps the lead byte's 5, 4 or 3 payload bits, then shifts in six bits per continuation byte:
    // E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    char32_t cp = c & (n == 2 ? 0x1f : n == 3 ? 0x0f : 0x07);
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[index + k]) & 0x3f);
    return cp;
}

// Chooses 1 to 4 bytes by the code point's range, so U+00E9 becomes C3 A9.
void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

size_t char_count(std::string_view text) {
    size_t count = 0;
    // An invalid byte counts as one character, matching next_char.
    for (size_t i = 0; i < text.size(); i = next_char(text, i)) ++count;
    return count;
}

std::string_view prefix(std::string_view text, size_t count) {
    size_t i = 0;
    // Unlike next_char, this does not validate: a character is any byte plus the continuation
    // bytes that follow it.
    for (size_t taken = 0; taken < count && i < text.size(); ++taken) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) ++i;
    }
    return text.substr(0, i);
}

}  // namespace orvo_base::utf8
