/*
 * Finds "@name" mentions in a message text. Each person's name is lowered, and the candidates are
 * ordered longest first. The text is lowered one character at a time, with a map from each lowered
 * byte back to the original byte. The scan looks for '@' at the start of the text or after white
 * space. It takes the first candidate that follows the '@' and is not followed by a letter or
 * digit. The match's lowered offsets are then mapped back into the original text.
 */
#include "app/mention_matching.h"

#include <glib.h>

#include <algorithm>
#include <string>

namespace chat {
namespace {

// The text lower-cased character by character, remembering where each lowered byte came from,
// so that offsets found in the lowered text point into the original one even where lowering
// changes a character's length.
struct LoweredText {
    std::string text;
    std::vector<size_t> origin;  // per lowered byte: offset of its character in the original; one extra at the end
};

LoweredText lower(std::string_view text) {
    LoweredText out;
    size_t i = 0;
    while (i < text.size()) {
        const char* p = text.data() + i;
        gunichar c = g_utf8_get_char_validated(p, static_cast<gssize>(text.size() - i));
        size_t width = 1;
        std::string piece;
        // Invalid (-1) or truncated (-2) sequences are copied as a single byte with width 1. The
        // scan then moves on byte by byte instead of stopping.
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            piece.assign(p, 1);
        } else {
            width = static_cast<size_t>(g_utf8_next_char(p) - p);
            // Each character is lowered on its own, so every output byte can be tied to the
            // character it came from.
            gchar* down = g_utf8_strdown(p, static_cast<gssize>(width));
            piece = down;
            g_free(down);
        }
        for (size_t k = 0; k < piece.size(); ++k) out.origin.push_back(i);
        out.text += piece;
        i += width;
    }
    // This extra entry lets a match that ends at the end of the lowered text map to the original
    // text's length.
    out.origin.push_back(text.size());
    return out;
}

// Names are compared byte for byte against the lowered text, so they are lowered as well.
std::string lower_name(std::string_view name) {
    gchar* down = g_utf8_strdown(name.data(), static_cast<gssize>(name.size()));
    std::string out = down;
    g_free(down);
    return out;
}

// ASCII letters and digits take the fast path. Other characters count when they are letters or in
// one of the three Unicode number categories. Such a character after a name means the name runs
// on, as in "@annie" for a person named "ann".
bool is_word_character(gunichar c) {
    if (c < 0x80) return g_ascii_isalnum(static_cast<gchar>(c));
    if (g_unichar_isalpha(c)) return true;
    switch (g_unichar_type(c)) {
        case G_UNICODE_DECIMAL_NUMBER:
        case G_UNICODE_LETTER_NUMBER:
        case G_UNICODE_OTHER_NUMBER: return true;
        default: return false;
    }
}

// The character that ends at byte `end` of `s`, or nothing at the start.
std::optional<gunichar> char_before(const std::string& s, size_t end) {
    if (end == 0) return std::nullopt;
    // A null result means no character starts before `end`. That is treated like the start of the
    // text.
    const char* prev = g_utf8_find_prev_char(s.data(), s.data() + end);
    if (!prev) return std::nullopt;
    return g_utf8_get_char_validated(prev, static_cast<gssize>(end - (prev - s.data())));
}

}  // namespace

std::vector<Mention> find_mentions(std::string_view text, const std::vector<Person>& people) {
    struct Candidate {
        const Person* person;
        std::string lowered;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(people.size());
    for (const Person& person : people) candidates.push_back({&person, lower_name(person.name)});
    // The sort uses the original name's byte length, longest first. The stable sort keeps ties in
    // input order. This way "ann lee" is tried before "ann" at the same '@'.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.person->name.size() > b.person->name.size();
    });

    const LoweredText low = lower(text);
    const std::string& s = low.text;
    std::vector<Mention> mentions;
    size_t i = 0;
    while (i < s.size()) {
        const size_t at = s.find('@', i);
        if (at == std::string::npos) break;
        const std::optional<gunichar> before = char_before(s, at);
        // An invalid byte before the '@' does not count as white space, so "a@ann" and a stray
        // byte before '@' start no mention.
        const bool starts = !before || (*before != static_cast<gunichar>(-1) && *before != static_cast<gunichar>(-2) &&
                                        g_unichar_isspace(*before));
        // The next search starts just after this '@', whether or not a mention is found here.
        i = at + 1;
        if (!starts) continue;
        for (const Candidate& candidate : candidates) {
            const std::string& name = candidate.lowered;
            // Empty names are skipped; otherwise a bare "@" would match them. compare() stops at
            // the end of `s`, so a name longer than the rest of the text does not match.
            if (name.empty() || s.compare(at + 1, name.size(), name) != 0) continue;
            const size_t end = at + 1 + name.size();
            if (end < s.size()) {
                gunichar next = g_utf8_get_char_validated(s.data() + end, static_cast<gssize>(s.size() - end));
                // When the name runs on into a word character, the next (shorter) candidate is
                // tried at the same '@'.
                if (next != static_cast<gunichar>(-1) && next != static_cast<gunichar>(-2) && is_word_character(next))
                    continue;
            }
            // For example, in "Hi @Ann!" with the name "ann", at is 3 and end is 7. The mention
            // then starts at 3 with length 4, covering the '@' and the name.
            const size_t start = low.origin[at];
            const size_t stop = low.origin[end];
            mentions.push_back(Mention{candidate.person->id, start, stop - start, candidate.person->agent});
            // Scanning resumes after the name, so an '@' inside a matched name is not looked at
            // again.
            i = end;
            break;
        }
    }
    return mentions;
}

}  // namespace chat
