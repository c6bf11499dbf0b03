/*
 * Works out the initials shown for a display name. The name is first made valid UTF-8, then split
 * into words on Unicode whitespace. Initials are cut at grapheme edges, so a letter with combining
 * marks stays whole. A one-word name gives its first two graphemes. A longer name gives the first
 * grapheme of each of its first two words, upper-cased through GLib.
 */
#include "orvo_ui/initials.h"

#include <glib.h>

#include <algorithm>
#include <vector>

#include "grapheme_edges.h"
#include "orvo_base/utf8.h"

namespace orvo_ui {

namespace {

namespace utf8 = orvo_base::utf8;

// GLib's Unicode upper-casing can change the byte length, so the result is copied out of the GLib
// buffer before that buffer is freed.
std::string upper_case(std::string_view text) {
    gchar* upper = g_utf8_strup(text.data(), static_cast<gssize>(text.size()));
    std::string result = upper;
    g_free(upper);
    return result;
}

// The first `count` graphemes of `word`, upper-cased.
std::string initial(std::string_view word, size_t count) {
    std::vector<size_t> edges = grapheme_edges(word);
    // The edges always include 0 and the size, so size() - 1 indexes the end, and clamping `count`
    // stops at the whole word: "al" has edges [0,1,2], so count 2 gives "AL"; a one-grapheme word
    // has edges [0,n], so count 2 clamps to index 1 and takes all n bytes.
    return upper_case(word.substr(0, edges[std::min(count, edges.size() - 1)]));
}

}  // namespace

std::string initials_for_name(std::string_view name) {
    // grapheme_edges and the decode/next-char walk both need valid UTF-8; the word views below
    // point into this string.
    std::string valid = utf8::make_valid(name);
    std::vector<std::string_view> words;
    // Each pass skips a run of whitespace and then takes the following non-space run, so every
    // collected word holds at least one character.
    for (size_t i = 0; i < valid.size();) {
        while (i < valid.size() && g_unichar_isspace(utf8::decode_at(valid, i))) i = utf8::next_char(valid, i);
        if (i >= valid.size()) break;
        size_t start = i;
        while (i < valid.size() && !g_unichar_isspace(utf8::decode_at(valid, i))) i = utf8::next_char(valid, i);
        words.push_back(std::string_view(valid).substr(start, i - start));
    }
    // An empty or whitespace-only name has no initials.
    if (words.empty()) return "";
    if (words.size() == 1) return initial(words.front(), 2);
    return initial(words[0], 1) + initial(words[1], 1);
}

}  // namespace orvo_ui
