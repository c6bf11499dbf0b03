/*
 * Tests the UTF-8 helpers: validity by Unicode's rules, replacement of invalid bytes, and walking
 * a string by characters using byte offsets.
 */
#include <gtest/gtest.h>

#include <orvo_base/utf8.h>

namespace utf8 = orvo_base::utf8;

// The boundaries Unicode draws: shortest forms only, no surrogates, nothing past U+10FFFF.
TEST(Utf8, ValidityFollowsUnicode) {
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"empty", "", true},
        {"ascii", "plain", true},
        {"two bytes", "\xC3\xA9", true},
        {"three bytes", "\xE2\x82\xAC", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"last code point", "\xF4\x8F\xBF\xBF", true},
        {"overlong two", "\xC0\xAF", false},
        {"overlong three", "\xE0\x80\xAF", false},
        {"overlong four", "\xF0\x80\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"lone continuation", "\x80", false},
        {"cut short", "\xE2\x82", false},
        {"lead byte F5", "\xF5\x80\x80\x80", false},
        {"lead byte FF", "\xFF", false},
        {"lead byte alone", "\xC3", false},
        {"bad continuation", "\xC3\x28", false},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8::is_valid(c.text), c.valid) << c.name;
}

TEST(Utf8, MakeValidReplacesEachBadByteAndKeepsTheRest) {
    EXPECT_EQ(utf8::make_valid("a\xFF" "b\xC3\xA9"), "a\xEF\xBF\xBD" "b\xC3\xA9");
    // A truncated three-byte sequence becomes two U+FFFD, one per byte, not one for the whole
    // sequence.
    EXPECT_EQ(utf8::make_valid("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8, WalksCharacters) {
    // Bytes 0, 1–2 and 3–6 hold a, é and the four-byte emoji. So the next character after offset 1
    // starts at 3, the one before offset 7 starts at 3, and offset 2 lies inside é.
    const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80";
    EXPECT_EQ(utf8::char_count(text), 3u);
    EXPECT_EQ(utf8::next_char(text, 1), 3u);
    EXPECT_EQ(utf8::previous_char(text, text.size()), 3u);
    EXPECT_FALSE(utf8::is_char_boundary(text, 2));
    EXPECT_EQ(utf8::decode_at(text, 3), U'\U0001F600');
    std::string out;
    utf8::append(out, U'\U0001F600');
    // Appending the code point writes the same four bytes as the text's tail from offset 3.
    EXPECT_EQ(out, text.substr(3));
}
