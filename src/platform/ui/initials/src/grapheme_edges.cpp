#include "grapheme_edges.h"

#include <glib.h>
#include <unigbrk.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

#include "orvo_base/utf8.h"

namespace orvo_ui {

namespace {

constexpr gunichar kZeroWidthNonJoiner = 0x200C;
constexpr gunichar kZeroWidthJoiner = 0x200D;
constexpr gunichar kSinhalaAlLakuna = 0x0DCA;

// Characters that join the character after them: the prepended format characters (Arabic
// number signs and the like), repha forms written before their consonant, and prefixed
// consonants.
bool is_prepended(gunichar c) {
    return (c >= 0x0600 && c <= 0x0605) || c == 0x06DD || c == 0x070F || c == 0x08E2 || c == 0x110BD ||
           c == 0x110CD || c == 0x0D4E || c == 0x11941 || c == 0x11D46 || c == 0x11F02 || c == 0x111C2 ||
           c == 0x111C3 || c == 0x1193F || c == 0x11A3A || (c >= 0x11A84 && c <= 0x11A89);
}

// Characters that are a grapheme of their own: controls, line and paragraph separators, and
// format characters other than the joiners, the tags of emoji flags and the prepended ones.
bool stands_alone(gunichar c) {
    switch (g_unichar_type(c)) {
        case G_UNICODE_CONTROL:
        case G_UNICODE_LINE_SEPARATOR:
        case G_UNICODE_PARAGRAPH_SEPARATOR:
            return true;
        case G_UNICODE_FORMAT:
            return c != kZeroWidthNonJoiner && c != kZeroWidthJoiner && !(c >= 0xE0020 && c <= 0xE007F) &&
                   !is_prepended(c);
        case G_UNICODE_UNASSIGNED:
            return (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0xE0000 && c <= 0xE0FFF);
        default:
            return false;
    }
}

// Characters that extend the grapheme before them: marks (by GLib's character data), the
// joiners, emoji skin tones and tags, and the half-width kana voicing marks.
bool extends_previous(gunichar c) {
    switch (g_unichar_type(c)) {
        case G_UNICODE_NON_SPACING_MARK:
        case G_UNICODE_SPACING_MARK:
        case G_UNICODE_ENCLOSING_MARK:
            return true;
        default:
            return c == kZeroWidthNonJoiner || c == kZeroWidthJoiner || (c >= 0x1F3FB && c <= 0x1F3FF) ||
                   (c >= 0xE0020 && c <= 0xE007F) || c == 0xFF9E || c == 0xFF9F;
    }
}

// Characters after which a line ends (a grapheme edge no script rule takes away).
bool ends_line(gunichar c) {
    switch (g_unichar_break_type(c)) {
        case G_UNICODE_BREAK_MANDATORY:
        case G_UNICODE_BREAK_CARRIAGE_RETURN:
        case G_UNICODE_BREAK_LINE_FEED:
        case G_UNICODE_BREAK_NEXT_LINE:
            return true;
        default:
            return false;
    }
}

bool is_real_script(GUnicodeScript script) {
    return script != G_UNICODE_SCRIPT_COMMON && script != G_UNICODE_SCRIPT_INHERITED &&
           script != G_UNICODE_SCRIPT_UNKNOWN && script != G_UNICODE_SCRIPT_INVALID_CODE;
}

bool is_brahmic(GUnicodeScript script) {
    switch (script) {
        case G_UNICODE_SCRIPT_DEVANAGARI:
        case G_UNICODE_SCRIPT_BENGALI:
        case G_UNICODE_SCRIPT_GURMUKHI:
        case G_UNICODE_SCRIPT_GUJARATI:
        case G_UNICODE_SCRIPT_ORIYA:
        case G_UNICODE_SCRIPT_TAMIL:
        case G_UNICODE_SCRIPT_TELUGU:
        case G_UNICODE_SCRIPT_KANNADA:
        case G_UNICODE_SCRIPT_MALAYALAM:
            return true;
        default:
            return false;
    }
}

bool is_virama(gunichar c) {
    switch (c) {
        case 0x094D: case 0x09CD: case 0x0A4D: case 0x0ACD: case 0x0B4D:
        case 0x0BCD: case 0x0C4D: case 0x0CCD: case 0x0D4D:
            return true;
        default:
            return false;
    }
}

// `edge[k]` says whether a grapheme edge comes before the k-th character of `run`.
// A Brahmic run keeps a joiner (ZWJ, ZWNJ) together with both its neighbours, and with the
// consonant after a virama that follows it.
void join_brahmic_joiners(const gunichar* run, size_t count, char* edge) {
    for (size_t k = 1; k < count; ++k) {
        if (run[k] != kZeroWidthJoiner && run[k] != kZeroWidthNonJoiner) continue;
        edge[k] = 0;
        if (k + 1 < count) {
            edge[k + 1] = 0;
            if (k + 2 < count && is_virama(run[k + 1])) edge[k + 2] = 0;
        }
    }
}

// Sinhala writes a conjunct only where ZWJ asks for one: consonant + al-lakuna + ZWJ (or ZWJ
// + al-lakuna) + consonant is one grapheme, and otherwise a grapheme ends after al-lakuna.
void join_sinhala_conjuncts(const gunichar* run, size_t count, char* edge) {
    bool in_conjunct = false;
    for (size_t k = 0; k < count; ++k) {
        gunichar c = run[k];
        gunichar previous = k > 0 ? run[k - 1] : 0;
        gunichar next = k + 1 < count ? run[k + 1] : 0;
        if ((c == kSinhalaAlLakuna && next == kZeroWidthJoiner) ||
            (c == kZeroWidthJoiner && next == kSinhalaAlLakuna)) {
            if (k > 0) edge[k] = 0;
            edge[k + 1] = 0;
            in_conjunct = true;
        } else if (in_conjunct && (previous == kZeroWidthJoiner || previous == kSinhalaAlLakuna) && c >= 0x0D9A &&
                   c <= 0x0DC6) {
            if (k > 0) edge[k] = 0;
            in_conjunct = false;
        } else if (!in_conjunct && previous == kSinhalaAlLakuna && c != kZeroWidthJoiner) {
            edge[k] = 1;
        }
    }
}

// Bracket pairs whose closing bracket takes the script of the text around the opening one.
constexpr std::pair<gunichar, gunichar> kBrackets[] = {
    {0x0028, 0x0029}, {0x003C, 0x003E}, {0x005B, 0x005D}, {0x007B, 0x007D}, {0x00AB, 0x00BB}, {0x2018, 0x2019},
    {0x201C, 0x201D}, {0x2039, 0x203A}, {0x2045, 0x2046}, {0x207D, 0x207E}, {0x208D, 0x208E}, {0x27E6, 0x27E7},
    {0x27E8, 0x27E9}, {0x27EA, 0x27EB}, {0x27EC, 0x27ED}, {0x27EE, 0x27EF}, {0x2983, 0x2984}, {0x2985, 0x2986},
    {0x2987, 0x2988}, {0x2989, 0x298A}, {0x298B, 0x298C}, {0x298D, 0x298E}, {0x298F, 0x2990}, {0x2991, 0x2992},
    {0x2993, 0x2994}, {0x2995, 0x2996}, {0x2997, 0x2998}, {0x29FC, 0x29FD}, {0x2E02, 0x2E03}, {0x2E04, 0x2E05},
    {0x2E09, 0x2E0A}, {0x2E0C, 0x2E0D}, {0x2E1C, 0x2E1D}, {0x2E20, 0x2E21}, {0x2E22, 0x2E23}, {0x2E24, 0x2E25},
    {0x2E26, 0x2E27}, {0x2E28, 0x2E29}, {0x3008, 0x3009}, {0x300A, 0x300B}, {0x300C, 0x300D}, {0x300E, 0x300F},
    {0x3010, 0x3011}, {0x3014, 0x3015}, {0x3016, 0x3017}, {0x3018, 0x3019}, {0x301A, 0x301B}, {0xFE59, 0xFE5A},
    {0xFE5B, 0xFE5C}, {0xFE5D, 0xFE5E}, {0xFF08, 0xFF09}, {0xFF3B, 0xFF3D}, {0xFF5B, 0xFF5D}, {0xFF5F, 0xFF60},
    {0xFF62, 0xFF63}};
// Open brackets remembered at most; one more starts the memory afresh.
constexpr size_t kBracketDepth = 128;

struct Bracket {
    int pair = -1;  // index into kBrackets, -1 when `c` is no bracket
    bool opens = false;
};

Bracket bracket_of(gunichar c) {
    for (size_t i = 0; i < std::size(kBrackets); ++i) {
        if (c == kBrackets[i].first) return {static_cast<int>(i), true};
        if (c == kBrackets[i].second) return {static_cast<int>(i), false};
    }
    return {};
}

struct OpenBracket {
    int pair;
    GUnicodeScript script;
};

// Runs of one script: characters of no particular script (digits, punctuation, joiners, marks)
// join the run they stand in, or at the start the first run; a closing bracket takes the script
// of the run its opening bracket stood in. Returns where each run ends.
std::vector<std::pair<size_t, GUnicodeScript>> script_runs(const std::vector<gunichar>& chars) {
    std::vector<std::pair<size_t, GUnicodeScript>> runs;
    std::vector<OpenBracket> open;
    size_t k = 0;
    while (k < chars.size()) {
        GUnicodeScript run_script = G_UNICODE_SCRIPT_COMMON;
        // Open brackets below this depth were pushed before the run began.
        size_t settled = open.size();
        for (; k < chars.size(); ++k) {
            GUnicodeScript script = g_unichar_get_script(chars[k]);
            Bracket bracket = bracket_of(chars[k]);
            if (bracket.pair >= 0 && bracket.opens) {
                if (open.size() == kBracketDepth) open.clear();
                open.push_back({bracket.pair, run_script});
            } else if (bracket.pair >= 0 && !open.empty()) {
                while (!open.empty() && open.back().pair != bracket.pair) open.pop_back();
                settled = std::min(settled, open.size());
                if (!open.empty()) script = open.back().script;
            }
            if (is_real_script(run_script) && is_real_script(script) && script != run_script) break;
            if (!is_real_script(run_script) && is_real_script(script)) {
                run_script = script;
                for (size_t i = settled; i < open.size(); ++i) open[i].script = script;
                settled = open.size();
            }
            if (bracket.pair >= 0 && !bracket.opens && !open.empty()) {
                open.pop_back();
                settled = std::min(settled, open.size());
            }
        }
        runs.emplace_back(k, run_script);
    }
    return runs;
}

// Applies the script rules to each run of one script.
void apply_script_rules(const std::vector<gunichar>& chars, std::vector<char>& edge) {
    size_t start = 0;
    for (auto [end, script] : script_runs(chars)) {
        // The first edge of a run stays where it is.
        char first = edge[start];
        if (script == G_UNICODE_SCRIPT_SINHALA) join_sinhala_conjuncts(&chars[start], end - start, &edge[start]);
        else if (is_brahmic(script)) join_brahmic_joiners(&chars[start], end - start, &edge[start]);
        edge[start] = static_cast<char>(edge[start] | first);
        start = end;
    }
}

}  // namespace

// libunistring gives the edges of Unicode's extended grapheme clusters; the rules above then
// set them where the text layout has always put them.
std::vector<size_t> grapheme_edges(std::string_view text) {
    namespace utf8 = orvo_base::utf8;
    std::vector<size_t> offsets;
    std::vector<gunichar> chars;
    for (size_t i = 0; i < text.size(); i = utf8::next_char(text, i)) {
        offsets.push_back(i);
        chars.push_back(utf8::decode_at(text, i));
    }
    std::vector<char> breaks(text.size());
    u8_grapheme_breaks(reinterpret_cast<const uint8_t*>(text.data()), text.size(), breaks.data());

    // edge[k]: an edge before character k; edge[size] is the end of the text.
    std::vector<char> edge(chars.size() + 1, 1);
    for (size_t k = 1; k < chars.size(); ++k) {
        gunichar previous = chars[k - 1];
        gunichar c = chars[k];
        bool at_edge = breaks[offsets[k]] != 0;
        if (previous == '\r' && c == '\n') at_edge = false;
        else if (stands_alone(previous) || stands_alone(c)) at_edge = true;
        else if (extends_previous(c) || is_prepended(previous)) at_edge = false;
        // Thai and Lao SARA AM begin a grapheme of their own.
        else if (c == 0x0E33 || c == 0x0EB3) at_edge = true;
        edge[k] = at_edge;
    }
    apply_script_rules(chars, edge);
    for (size_t k = 1; k < chars.size(); ++k)
        if (ends_line(chars[k - 1]) && !(chars[k - 1] == '\r' && chars[k] == '\n')) edge[k] = 1;

    std::vector<size_t> edges;
    for (size_t k = 0; k < chars.size(); ++k)
        if (edge[k]) edges.push_back(offsets[k]);
    edges.push_back(text.size());
    return edges;
}

}  // namespace orvo_ui
