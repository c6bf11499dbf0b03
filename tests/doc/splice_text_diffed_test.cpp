/*
 * Tests splice_text_diffed by giving each case a document whose text holds the before string,
 * calling it with the after string, and checking both the resulting text and the returned flag. A
 * forked pair of edits is then merged to show that untouched parts stay shared. Last, a non-text
 * object and a replacement with invalid UTF-8 are both refused.
 */
#include <gtest/gtest.h>

#include "doc/splice_text_diffed.h"
#include "doc_test_support.h"

namespace chat::test {
namespace {

// Puts a fresh Text object under root key "t" and splices content at offset 0 only when it is
// non-empty. It commits, so a fork or the next edit starts from that state.
ObjId text_holding(Document& doc, std::string_view content) {
    const ObjId text = *doc.put_object(kRoot, "t", ObjType::Text);
    if (!content.empty()) EXPECT_TRUE(doc.splice_text(text, 0, 0, content));
    doc.commit();
    return text;
}

TEST(SpliceTextDiffed, LeavesTheNewText) {
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"", "new"},
        {"old", ""},
        {"hello world", "hello brave world"},
        {"hello world", "hello"},
        {"abcabc", "abc"},
        {"aaaa", "aaaaa"},
        {"h\xC3\xA9llo", "h\xC3\xA1llo"},                   // é → á: the first bytes agree
        {"a\xF0\x9F\x98\x80" "b", "a\xF0\x9F\x98\x81" "b"},  // 😀 → 😁: three bytes agree
        {"\xE2\x82\xAC", "\xE2\x82\xAC\xE2\x82\xAC"},        // € → €€
        {"x\xC3\xA9", "x\xC3\xA8"},                          // differs in the last byte only
        {"same", "same"},
    };
    for (const Case& c : cases) {
        Document doc;
        const ObjId text = text_holding(doc, c.before);
        const bool changed = orvo_ui::doc::splice_text_diffed(doc, text, c.after);
        EXPECT_EQ(doc.text(text), c.after) << c.before << " -> " << c.after;
        // The flag must be true exactly when the strings differ, so the "same" → "same" case must
        // report false.
        EXPECT_EQ(changed, std::string_view(c.before) != c.after) << c.before;
    }
}

// After the fork, base turns "two" into "2" and other prepends "My ". The merged text holds both
// edits only if each splice touched just its differing span.
TEST(SpliceTextDiffed, KeepsTheCommonPartsSoConcurrentEditsSurvive) {
    Document base;
    const ObjId text = text_holding(base, "draft: one two three");
    Document other = base.fork();

    orvo_ui::doc::splice_text_diffed(base, text, "draft: one 2 three");
    base.commit();
    orvo_ui::doc::splice_text_diffed(other, text, "My draft: one two three");
    other.commit();

    ASSERT_TRUE(base.merge(other));
    EXPECT_EQ(base.text(text), "My draft: one 2 three");
}

TEST(SpliceTextDiffed, RefusesWhatIsNotAText) {
    Document doc;
    const ObjId map = *doc.put_object(kRoot, "m", ObjType::Map);
    EXPECT_FALSE(orvo_ui::doc::splice_text_diffed(doc, map, "x"));
    const ObjId text = text_holding(doc, "ok");
    // 0xFF never occurs in valid UTF-8, so the call must fail and leave "ok" in place.
    EXPECT_FALSE(orvo_ui::doc::splice_text_diffed(doc, text, "bad \xFF byte"));
    EXPECT_EQ(doc.text(text), "ok");
}

}
}
