/*
 * Checks the text form of an action address: a resource and an action joined by '#', with clashing
 * characters percent-escaped. Encoding must round-trip any ids and keep plain ids readable, and
 * decoding must reject malformed text with a BadAddress error.
 */
#include <gtest/gtest.h>

#include "orvo_actions/action_address.h"

using orvo_actions::ActionAddress;
using orvo_actions::ActionErrorCode;

TEST(ActionAddress, RoundTripsAnyIds) {
    const ActionAddress cases[] = {
        {"chat.channel:c_general", "open"},
        {"chat.reaction:m_1:👍", "add"},
        {"a#b", "x#y"},
        {"100%", "%41"},
        {"line\nbreak\x01", "tab\t\x7f"},
        {"chat.people", "open-message"},
    };
    for (const ActionAddress& address : cases) {
        const std::string text = address.encode();
        // The explicit length 5 keeps all five characters in the search set; none may appear raw
        // in the encoded text.
        EXPECT_EQ(text.find_first_of(std::string("\x01\x1f\n\t\x7f", 5)), std::string::npos) << text;
        auto back = ActionAddress::decode(text);
        ASSERT_TRUE(back) << text << ": " << back.error().display();
        EXPECT_EQ(back.value(), address);
    }
}

TEST(ActionAddress, PlainIdsStayReadable) {
    EXPECT_EQ((ActionAddress{"chat.channel:c_1", "open"}.encode()), "chat.channel:c_1#open");
    // A '#' inside the resource becomes %23 so the single separator stays unambiguous.
    EXPECT_EQ((ActionAddress{"a#b", "c"}.encode()), "a%23b#c");
}

TEST(ActionAddress, RejectsMalformedText) {
    const char* cases[] = {
        "",                     // nothing
        "chat.channel:c_1",     // no action
        "#open",                // empty resource
        "chat.channel:c_1#",    // empty action
        "a#b#c",                // second separator
        "a%2#b",                // short escape
        "a%zz#b",               // not hex
        "a%#b",                 // bare percent
        "a\x01#b",              // raw control character
        "a%FF#b",               // decodes to invalid UTF-8
        "a%C0%AF#b",            // overlong UTF-8
        "a%ED%A0%80#b",         // UTF-16 surrogate
    };
    // Every row must fail with the same code, whether the fault lies in the split, in the escapes,
    // or in the UTF-8 the escapes decode to.
    for (const char* text : cases) {
        auto result = ActionAddress::decode(text);
        ASSERT_FALSE(result) << text;
        EXPECT_EQ(result.error().code(), ActionErrorCode::BadAddress) << text;
        EXPECT_NE(result.error().display().find("bad action address"), std::string::npos);
    }
}

TEST(ActionAddress, AcceptsLowerCaseEscapes) {
    // Lower-case hex digits decode the same as upper-case ones.
    auto result = ActionAddress::decode("a%23b#%c3%a9");
    ASSERT_TRUE(result);
    EXPECT_EQ(result.value(), (ActionAddress{"a#b", "é"}));
}
