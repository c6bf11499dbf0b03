/*
 * Folds text into the single form that both index texts and queries are compared in. UTF-8 is
 * decoded one character at a time. ASCII, Greek and Cyrillic capitals are lower-cased and
 * combining accents are dropped. Latin-1 and Latin Extended-A letters are replaced by base letters
 * from two lookup tables, with a few letters expanding to two. Bytes that do not decode become
 * U+FFFD.
 */
#include "orvo_ui/search_catalog.h"

#include <orvo_base/utf8.h>

namespace orvo_ui {
namespace {

// Base letters of U+0100..U+017F (Latin Extended-A), lower case.
constexpr std::string_view kLatinExtendedA =
    "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiiiiijjkkkllllllllllnnnnnnnnnoooooooorrrrrrssssssssttttttuuuuuuuuuuuuwwyyyzzzzzzs";

// Base letters of U+00C0..U+00FF; "*" marks characters kept as they are.
constexpr std::string_view kLatin1 = "aaaaaa*ceeeeiiiidnooooo*ouuuuy**aaaaaa*ceeeeiiiidnooooo*ouuuuy*y";

// Decodes one character at `i`; invalid bytes read as U+FFFD and advance by one.
char32_t next_char(std::string_view text, size_t& i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the number of continuation bytes; 9 marks a byte that cannot start a
    // sequence, such as a stray continuation byte or 0xF8 and above.
    size_t extra = c < 0x80 ? 0 : (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : 9;
    if (extra == 0) {
        ++i;
        return c;
    }
    if (extra == 9 || i + extra >= text.size()) {
        ++i;
        return 0xfffd;
    }
    // The lead byte keeps only its payload bits. For "é", 0xC3 0xA9, this gives 0xC3 & 0x1F =
    // 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    char32_t code = c & (0x3f >> extra);
    for (size_t k = 1; k <= extra; ++k) {
        const auto cc = static_cast<unsigned char>(text[i + k]);
        if ((cc & 0xc0) != 0x80) {
            ++i;
            return 0xfffd;
        }
        code = (code << 6) | (cc & 0x3f);
    }
    i += extra + 1;
    return code;
}

}  // namespace

std::string normalize_search_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char32_t c = next_char(text, i);
        if (c >= 'A' && c <= 'Z') c += 0x20;
        if (c >= 0x300 && c <= 0x36f) continue;  // combining accents
        if (c == 0xc6 || c == 0xe6) {
            out += "ae";
            continue;
        }
        if (c == 0xdf) {
            out += "ss";
            continue;
        }
        if (c == 0xde || c == 0xfe) {
            out += "th";
            continue;
        }
        // The offset into the block indexes the table; characters marked "*" fall through and are
        // appended unchanged, since no later range covers them.
        if (c >= 0xc0 && c <= 0xff && kLatin1[c - 0xc0] != '*') {
            out += kLatin1[c - 0xc0];
            continue;
        }
        if (c >= 0x100 && c <= 0x17f) {
            out += kLatinExtendedA[c - 0x100];
            continue;
        }
        if (c >= 0x391 && c <= 0x3a9) c += 0x20;   // Greek capitals
        else if (c >= 0x410 && c <= 0x42f) c += 0x20;  // Cyrillic capitals
        else if (c >= 0x400 && c <= 0x40f) c += 0x50;
        orvo_base::utf8::append(out, c);
    }
    return out;
}

}  // namespace orvo_ui
