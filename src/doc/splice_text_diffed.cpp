/*
 * Replaces a text object's content with a new text while touching only the part that differs. It
 * finds the common byte prefix and suffix, moves both back to UTF-8 character boundaries, and
 * converts byte offsets into code-point counts, the units splice_text is given here. It returns
 * false when the object is not text or the content is already equal.
 */
#include "doc/splice_text_diffed.h"

#include <algorithm>
#include <string>

namespace orvo_ui::doc {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx.
bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Counts code points as the bytes that are not continuations, which matches for valid UTF-8.
size_t code_points(std::string_view text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !is_continuation(c); }));
}

}

bool splice_text_diffed(automerge::Document& doc, automerge::ObjId text, std::string_view new_text) {
    if (doc.object_type(text) != automerge::ObjType::Text) return false;
    const std::string current = doc.text(text);
    if (current == new_text) return false;

    const size_t shorter = std::min(current.size(), new_text.size());
    size_t prefix = 0;
    while (prefix < shorter && current[prefix] == new_text[prefix]) ++prefix;
    // Cut back to the start of a character in both texts (the bytes before are equal).
    auto starts_character = [&](size_t at) {
        return (at >= current.size() || !is_continuation(current[at])) &&
               (at >= new_text.size() || !is_continuation(new_text[at]));
    };
    while (prefix > 0 && !starts_character(prefix)) --prefix;

    size_t suffix = 0;
    // Capping the suffix at shorter - prefix keeps prefix and suffix from overlapping in either
    // text. For example "aa" to "aaa" gives prefix 2, room 0 and suffix 0, so "a" is inserted at
    // position 2.
    const size_t room = shorter - prefix;
    while (suffix < room && current[current.size() - 1 - suffix] == new_text[new_text.size() - 1 - suffix]) ++suffix;
    // The suffix must also begin on a character; its bytes are the same in both texts.
    while (suffix > 0 && is_continuation(current[current.size() - suffix])) --suffix;

    const std::string_view old_middle(current.data() + prefix, current.size() - prefix - suffix);
    const std::string_view new_middle = new_text.substr(prefix, new_text.size() - prefix - suffix);
    // For example, current "é!" (bytes C3 A9 21) with a 2-byte prefix gives position 1.
    const size_t position = code_points(std::string_view(current).substr(0, prefix));
    // A splice the document refuses returns false.
    return doc.splice_text(text, position, code_points(old_middle), new_middle).ok();
}

}
