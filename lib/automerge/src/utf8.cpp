/*
 * Checks strict UTF-8 validity and counts code points in a byte string.
 */
#include "utf8.h"

namespace automerge::detail {

bool valid_utf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len = utf8_sequence_length(c);
        // A length of 1 here means a stray continuation byte or an invalid lead byte.
        if (len == 1 || i + len > text.size()) return false;
        // Keeps the lead byte's payload bits. For example, 0xC3 with len 2 masks with 0x1f to give
        // 0x03, and a following 0xA9 makes 0xE9.
        uint32_t cp = c & (0xff >> (len + 1));
        for (size_t k = 1; k < len; ++k) {
            uint8_t cc = static_cast<uint8_t>(text[i + k]);
            if ((cc & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3f);
        }
        static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        // kMin rejects overlong forms, such as 0xC0 0x80 decoding to 0. Surrogates and values
        // above U+10FFFF are rejected too.
        if (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
        i += len;
    }
    return true;
}

size_t count_code_points(std::string_view text) {
    size_t n = 0;
    // Counts every byte that is not a continuation byte. This is exact only for valid UTF-8.
    for (char c : text) n += (static_cast<uint8_t>(c) & 0xc0) != 0x80;
    return n;
}

}  // namespace automerge::detail
