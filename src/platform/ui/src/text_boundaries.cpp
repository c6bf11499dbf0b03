/*
 * Turns Pango's per-character log attributes into sorted lists of byte offsets for caret stops,
 * word starts and word ends. The navigation helpers answer their queries by binary search over
 * those lists. They expect Stops computed for the same text, and `size` is that text's byte
 * length, which is returned when no later stop exists.
 */
#include "text_boundaries.h"

#include <pango/pango.h>

#include <algorithm>

namespace orvo_ui::text_boundaries {

Stops compute(std::string_view text) {
    Stops stops;
    glong chars = g_utf8_strlen(text.data(), static_cast<gssize>(text.size()));
    // Pango writes one attribute per character plus one for the position after the last character,
    // hence chars + 1 entries.
    std::vector<PangoLogAttr> attrs(static_cast<size_t>(chars) + 1);
    pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1, pango_language_get_default(), attrs.data(),
                        static_cast<int>(attrs.size()));
    const char* p = text.data();
    // Steps through the string one character at a time to turn character indices into byte
    // offsets, and never steps past the end.
    for (glong i = 0; i <= chars; ++i) {
        size_t offset = static_cast<size_t>(p - text.data());
        const PangoLogAttr& a = attrs[static_cast<size_t>(i)];
        if (a.is_cursor_position) stops.caret.push_back(offset);
        if (a.is_word_start) stops.word_start.push_back(offset);
        if (a.is_word_end) stops.word_end.push_back(offset);
        if (i < chars) p = g_utf8_next_char(p);
    }
    // Makes sure 0 and the text length are always caret stops, so snapping and stepping always
    // find an end point. Empty text gives the single stop 0.
    if (stops.caret.empty() || stops.caret.front() != 0) stops.caret.insert(stops.caret.begin(), 0);
    if (stops.caret.back() != text.size()) stops.caret.push_back(text.size());
    return stops;
}

size_t next_caret(const Stops& s, size_t index, size_t size) {
    // upper_bound finds the first stop strictly after index.
    auto it = std::upper_bound(s.caret.begin(), s.caret.end(), index);
    return it == s.caret.end() ? size : *it;
}

size_t previous_caret(const Stops& s, size_t index) {
    // lower_bound followed by one step back finds the last stop strictly before index, or 0 if
    // there is none.
    auto it = std::lower_bound(s.caret.begin(), s.caret.end(), index);
    return it == s.caret.begin() ? 0 : *(it - 1);
}

size_t next_word_end(const Stops& s, size_t index, size_t size) {
    auto it = std::upper_bound(s.word_end.begin(), s.word_end.end(), index);
    return it == s.word_end.end() ? size : *it;
}

size_t previous_word_start(const Stops& s, size_t index) {
    auto it = std::lower_bound(s.word_start.begin(), s.word_start.end(), index);
    return it == s.word_start.begin() ? 0 : *(it - 1);
}

std::pair<size_t, size_t> word_at(const Stops& s, size_t index, size_t size) {
    // Takes the last word start at or before index, then the first word end after that start, and
    // accepts the pair if that end is at or after index. For "ab cd", index 4 gives {3, 5}, and
    // index 2 (just after "ab") gives {0, 2}. Otherwise the grapheme at index is returned.
    auto start_it = std::upper_bound(s.word_start.begin(), s.word_start.end(), index);
    if (start_it != s.word_start.begin()) {
        size_t start = *(start_it - 1);
        auto end_it = std::upper_bound(s.word_end.begin(), s.word_end.end(), start);
        if (end_it != s.word_end.end() && *end_it >= index && *end_it > start) return {start, *end_it};
    }
    bool on_stop = std::binary_search(s.caret.begin(), s.caret.end(), index);
    size_t start = on_stop ? index : previous_caret(s, index);
    return {start, next_caret(s, start, size)};
}

}  // namespace orvo_ui::text_boundaries
