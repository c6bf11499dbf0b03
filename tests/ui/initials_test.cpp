// Avatar initials: the table holds what avatars have always shown (graphemes as the text layout,
// Pango, cuts them); each name is checked against the initials library, the toolkit's
// Avatar::initials_for_name, and initials worked out with Pango's own grapheme edges.
#include <glib.h>
#include <gtest/gtest.h>
#include <pango/pango.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "orvo_ui/avatar.h"
#include "orvo_ui/initials.h"

namespace {

// The first `count` graphemes of UTF-8 `word`, by Pango's cursor positions.
std::string_view layout_graphemes(std::string_view word, int count) {
    // `pango_get_log_attrs` needs one attribute per character plus one for the end position, so
    // the array holds the code-point count plus one.
    glong chars = g_utf8_strlen(word.data(), static_cast<gssize>(word.size()));
    std::vector<PangoLogAttr> attrs(static_cast<size_t>(chars) + 1);
    pango_get_log_attrs(word.data(), static_cast<int>(word.size()), -1, pango_language_get_default(), attrs.data(),
                        static_cast<int>(attrs.size()));
    const char* p = word.data();
    for (glong i = 1; i <= chars; ++i) {
        p = g_utf8_next_char(p);
        if (attrs[static_cast<size_t>(i)].is_cursor_position && --count == 0) break;
    }
    return word.substr(0, static_cast<size_t>(p - word.data()));
}

// Reference version of the initials rule, built only from GLib and Pango. Invalid UTF-8 is first
// replaced with U+FFFD, and words are split on anything `g_unichar_isspace` accepts. One word
// gives its first two graphemes; two or more give the first grapheme of each of the first two
// words. The result is upper-cased.
std::string layout_initials(std::string_view name) {
    gchar* valid = g_utf8_make_valid(name.data(), static_cast<gssize>(name.size()));
    std::string text = valid;
    g_free(valid);
    std::vector<std::string_view> words;
    // Each pass skips a run of white space, then takes a run of non-space. The `p > start` check
    // drops the empty word that trailing spaces would otherwise add.
    for (const char* p = text.data(); *p;) {
        while (*p && g_unichar_isspace(g_utf8_get_char(p))) p = g_utf8_next_char(p);
        const char* start = p;
        while (*p && !g_unichar_isspace(g_utf8_get_char(p))) p = g_utf8_next_char(p);
        if (p > start) words.emplace_back(start, static_cast<size_t>(p - start));
    }
    // Upper-casing can change the length: "ß" becomes "SS", which is why the sharp-s case turns
    // "ßa ßb" into "SSSS".
    auto upper = [](std::string_view part) {
        gchar* u = g_utf8_strup(part.data(), static_cast<gssize>(part.size()));
        std::string result = u;
        g_free(u);
        return result;
    };
    if (words.empty()) return "";
    if (words.size() == 1) return upper(layout_graphemes(words[0], 2));
    // Example: "  grace   brewster  hopper " splits into grace, brewster and hopper; only the
    // first two count, giving "G" + "B".
    return upper(layout_graphemes(words[0], 1)) + upper(layout_graphemes(words[1], 1));
}

// `what` names the case in failure messages, since the names themselves are often unreadable
// escapes.
struct Case {
    const char* what;
    std::string name;
    std::string initials;
};

TEST(Initials, NamesKeepTheirInitials) {
    // Three regional indicators pair into one flag and leave a single indicator over. The "odd
    // regional indicator" case therefore keeps only the first flag, plus the second word's letter.
    const std::vector<Case> cases = {
        {"two words", "Ada Lovelace", "AL"},
        {"one word", "prince", "PR"},
        {"the local user", "You", "YO"},
        {"single letter", "a", "A"},
        {"single letters", "j k", "JK"},
        {"three words, extra spaces", "  grace   brewster  hopper ", "GB"},
        {"empty", "", ""},
        {"spaces only", "   ", ""},
        {"other white space only", "\t\u3000\u00a0\n", ""},
        {"ideographic space between words", "ada\u3000lovelace", "AL"},
        {"precomposed accent", "\u00e9mile zola", "\u00c9Z"},
        {"combining accent", "e\u0301lodie martin", "E\u0301M"},
        {"combining accents, one word", "e\u0301\u0302le\u0300ve", "E\u0301\u0302L"},
        {"lone combining mark", "\u0301x", "\u0301X"},
        {"sharp s grows when upper-cased", "\u00dfa \u00dfb", "SSSS"},
        {"emoji with skin tone", "\U0001F44D\U0001F3FD fan", "\U0001F44D\U0001F3FDF"},
        {"emoji ZWJ sequence with skin tone", "\U0001F469\U0001F3FD\u200D\U0001F4BB dev",
         "\U0001F469\U0001F3FD\u200D\U0001F4BBD"},
        {"rainbow flag", "\U0001F3F3\uFE0F\u200D\U0001F308 pride", "\U0001F3F3\uFE0F\u200D\U0001F308P"},
        {"family", "\U0001F468\u200D\U0001F469\u200D\U0001F467", "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
        {"country flags", "\U0001F1EF\U0001F1F5\U0001F1FA\U0001F1F8\U0001F1EB\U0001F1F7",
         "\U0001F1EF\U0001F1F5\U0001F1FA\U0001F1F8"},
        {"odd regional indicator", "\U0001F1EF\U0001F1F5\U0001F1FA x", "\U0001F1EF\U0001F1F5X"},
        {"subdivision flag", "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F fan",
         "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007FF"},
        {"keycap", "1\uFE0F\u20E3 bot", "1\uFE0F\u20E3B"},
        {"CJK", "\u5c71\u7530 \u592a\u90ce", "\u5c71\u592a"},
        {"CJK single character", "\u738b", "\u738b"},
        {"CJK one word", "\u674e\u5c0f\u9f8d", "\u674e\u5c0f"},
        {"Arabic", "\u0645\u062d\u0645\u062f \u0639\u0644\u064a", "\u0645\u0639"},
        {"Arabic with vowel marks", "\u0645\u064f\u062d\u064e\u0645\u0651\u064e\u062f", "\u0645\u064f\u062d\u064e"},
        {"Arabic number sign", "\u0600\u0661\u0662", "\u0600\u0661\u0662"},
        {"Hebrew", "\u05d3\u05d5\u05d3 \u05db\u05d4\u05df", "\u05d3\u05db"},
        {"Hebrew with points", "\u05e9\u05c1\u05b8\u05dc\u05d5\u05b9\u05dd", "\u05e9\u05c1\u05b8\u05dc"},
        {"Hangul syllables", "\uae40\ubbfc\uc900", "\uae40\ubbfc"},
        {"Hangul jamo", "\u1100\u1161\u11a8\u1100\u1161", "\u1100\u1161\u11a8\u1100\u1161"},
        {"Hangul jamo, two words", "\u1112\u1161\u11ab \u1100\u1173\u11af", "\u1112\u1161\u11ab\u1100\u1173\u11af"},
        {"Hangul filler", "\u115f\u1160 x", "\u115f\u1160X"},
        {"Devanagari", "\u0930\u093e\u092e \u0936\u0930\u094d\u092e\u093e", "\u0930\u093e\u0936"},
        {"Devanagari conjunct", "\u0915\u094d\u0937\u093f\u0924\u093f", "\u0915\u094d\u0937\u093f"},
        {"Devanagari half form with ZWJ", "\u0915\u094d\u200d\u0937 x", "\u0915\u094d\u200d\u0937X"},
        {"Malayalam chillu with ZWJ", "\u0d05\u0d30\u0d4d\u200d\u0d1c\u0d41\u0d28\u0d4d\u200d",
         "\u0d05\u0d30\u0d4d\u200d\u0d1c\u0d41"},
        {"Sinhala ZWJ conjunct", "\u0dc1\u0dca\u200d\u0dbb\u0dd3 \u0dbd\u0d82\u0d9a\u0dcf",
         "\u0dc1\u0dca\u200d\u0dbb\u0dd3\u0dbd\u0d82"},
        {"Sinhala al-lakuna ends a grapheme", "\u0d9a\u0dca\u0dc2", "\u0d9a\u0dca\u0dc2"},
        {"joiner before a bracket closed in another script", "\u0c95(\u0d4d\u200d)", "\u0c95(\u0d4d\u200d"},
        {"joiner before a bracket closed in the same script", "\u0d15(\u0d4d\u200d)", "\u0d15(\u0d4d\u200d)"},
        {"Thai SARA AM", "\u0e18\u0e33\u0e23\u0e07", "\u0e18\u0e33"},
        {"Thai", "\u0e2a\u0e21\u0e0a\u0e32\u0e22", "\u0e2a\u0e21"},
        {"Myanmar", "\u1019\u1031\u102c\u1004\u103a", "\u1019\u1031\u102c\u1004\u103a"},
        {"invalid byte", "bad\xff name", "BN"},
        {"invalid bytes only", "\xff\xfe", "\uFFFD\uFFFD"},
        {"truncated sequence", "\xe2\x82 x", "\uFFFDX"},
        {"overlong encoding", "\xc0\xaf", "\uFFFD\uFFFD"},
        {"encoded surrogate", "\xed\xa0\x80z", "\uFFFD\uFFFD"},
        {"soft hyphen", "\u00adann", "\u00adA"},
        {"carriage return and line feed are spaces", "a\r\nb", "AB"},
    };
    // Each expected value must come out of the initials library, the avatar's static helper and
    // the Pango-based reference alike.
    for (const auto& c : cases) {
        EXPECT_EQ(orvo_ui::initials_for_name(c.name), c.initials) << c.what;
        EXPECT_EQ(orvo_ui::Avatar::initials_for_name(c.name), c.initials) << c.what;
        EXPECT_EQ(layout_initials(c.name), c.initials) << c.what << " (text layout)";
    }
}

// Names put together from characters whose grapheme edges take more than a table of code
// points (marks of every kind, joiners, emoji parts, jamo, Indic viramas, format characters,
// stray bytes) come out as the text layout cuts them.
TEST(Initials, GeneratedNamesMatchTheTextLayout) {
    // Every code point in this pool has a grapheme-break property that a short lookup of common
    // letters would get wrong: marks, joiners, emoji parts, jamo, viramas, format characters, and
    // letters that grow when upper-cased.
    const std::vector<char32_t> pool = {
        'a', 'Z', ' ', 0x301, 0x308, 0x345, 0xDF, 0x149, 0x3000, 0x200C, 0x200D, 0xFE0F, 0x20E3, 0x1F3FB, 0x1F3FD,
        0x1F469, 0x1F4BB, 0x1F3F3, 0x1F308, 0x2764, 0x1F1EF, 0x1F1F5, 0x1F1FA, 0x1F3F4, 0xE0067, 0xE007F, 0xE0001,
        0x1100, 0x1161, 0x11A8, 0xAC00, 0xAC01, 0x115F, 0x1160, 0x0915, 0x094D, 0x093F, 0x0937, 0x09CD, 0x0995,
        0x0D30, 0x0D4D, 0x0D4E, 0x0DCA, 0x0DBB, 0x0DC1, 0x0DD3, 0x0600, 0x0627, 0x064E, 0x05D0, 0x05B8, 0x0E18,
        0x0E33, 0x0E31, 0x0EB3, 0x1019, 0x1031, 0x102C, 0x103A, 0x5C71, 0xFF76, 0xFF9E, 0x0D, 0x0A, 0x00AD, 0x2060,
        0x0890, 0x110BD, 0x111C2, 0x11F02, 0x11F03, 0x1F600, '(', ')', '1', 0x0130, 0xFB00, 0xFFFD};
    // A fixed seed makes the same 20,000 names come out on every run, so a failure can be
    // reproduced.
    std::mt19937 random(20240611);
    for (int n = 0; n < 20000; ++n) {
        std::string name;
        for (int length = 1 + static_cast<int>(random() % 8); length > 0; --length) {
            uint32_t pick = random() % 100;
            // About 3 picks in 100 append a raw byte in 0x80–0xFF, which can leave the name as
            // invalid UTF-8.
            if (pick < 3) {
                name += static_cast<char>(0x80 + random() % 0x80);
            } else {
                // `g_unichar_to_utf8` writes at most six bytes and returns how many it wrote.
                char bytes[6];
                name.append(bytes, static_cast<size_t>(g_unichar_to_utf8(pool[random() % pool.size()], bytes)));
            }
        }
        // ASSERT stops at the first mismatch and prints the name with its escapes.
        ASSERT_EQ(orvo_ui::initials_for_name(name), layout_initials(name)) << testing::PrintToString(name);
    }
}

}  // namespace
