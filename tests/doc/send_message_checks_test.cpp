#include <gtest/gtest.h>

#include "doc/message_store.h"
#include "doc/send_message_checks.h"
#include "doc_test_support.h"

namespace chat::test {
namespace {

const std::string kBlob(64, 'a');

TEST(SendMessageChecks, StoresOnlyWhatPassesEveryCheck) {
    struct Case {
        const char* name;
        ChatAction::SendMessage action;
        bool stored;
    };
    auto with_attachment = [](Attachment attachment) {
        ChatAction::SendMessage message = send("c_one", "m_new");
        message.attachment = std::move(attachment);
        return message;
    };
    const Case cases[] = {
        {"plain", send("c_one", "m_new"), true},
        {"empty text", send("c_one", "m_new", ""), true},
        {"text of 65,536 bytes", send("c_one", "m_new", std::string(65536, 'x')), true},
        {"text of 65,537 bytes", send("c_one", "m_new", std::string(65537, 'x')), false},
        {"id of 128 bytes", send("c_one", std::string(128, 'a')), true},
        {"id of 129 bytes", send("c_one", std::string(129, 'a')), false},
        {"empty id", send("c_one", ""), false},
        {"id with a full stop", send("c_one", "m.new"), false},
        {"id with a space", send("c_one", "m new"), false},
        {"id with letters, digits, - and _", send("c_one", "Az09-_"), true},
        {"id used in another channel", send("c_one", "m_voice"), false},
        {"id used in this channel", send("c_one", "m_root"), false},
        {"missing channel", send("c_none", "m_new"), false},
        {"reply to a top-level message", send("c_one", "m_new", "r", "m_root"), true},
        {"reply to a reply", send("c_one", "m_new", "r", "m_reply"), false},
        {"reply to a parent not in the channel", send("c_one", "m_new", "r", "m_elsewhere"), true},
        {"empty parent", send("c_one", "m_new", "r", ""), true},
        {"image 16384 x 16384", with_attachment({Attachment::Image{"a.png", kBlob, 16384, 16384}}), true},
        {"image 16385 wide", with_attachment({Attachment::Image{"a.png", kBlob, 16385, 1}}), false},
        {"image 16385 high", with_attachment({Attachment::Image{"a.png", kBlob, 1, 16385}}), false},
        {"image 0 wide", with_attachment({Attachment::Image{"a.png", kBlob, 0, 1}}), false},
        {"image 0 high", with_attachment({Attachment::Image{"a.png", kBlob, 1, 0}}), false},
        {"video 0 x 0, size 1", with_attachment({Attachment::Video{"v.webm", kBlob, 0, 0, 1}}), true},
        {"video size 0", with_attachment({Attachment::Video{"v.webm", kBlob, 10, 10, 0}}), false},
        {"video 32 MiB", with_attachment({Attachment::Video{"v.webm", kBlob, 10, 10, 33554432}}), true},
        {"video over 32 MiB", with_attachment({Attachment::Video{"v.webm", kBlob, 10, 10, 33554433}}), false},
        {"video 16385 wide", with_attachment({Attachment::Video{"v.webm", kBlob, 16385, 10, 5}}), false},
        {"file size 1", with_attachment({Attachment::File{"f.txt", kBlob, 1}}), true},
        {"file size 0", with_attachment({Attachment::File{"f.txt", kBlob, 0}}), false},
        {"file over 32 MiB", with_attachment({Attachment::File{"f.txt", kBlob, 33554433}}), false},
        {"blob of 63 digits", with_attachment({Attachment::File{"f", std::string(63, 'a'), 1}}), false},
        {"blob of 65 digits", with_attachment({Attachment::File{"f", std::string(65, 'a'), 1}}), false},
        {"blob with a non-hex character", with_attachment({Attachment::File{"f", std::string(63, 'a') + "g", 1}}), false},
        {"blob in upper case", with_attachment({Attachment::File{"f", std::string(64, 'F'), 1}}), true},
        {"empty name", with_attachment({Attachment::File{"", kBlob, 1}}), false},
        {"name of 255 bytes", with_attachment({Attachment::File{std::string(255, 'n'), kBlob, 1}}), true},
        {"name of 256 bytes", with_attachment({Attachment::File{std::string(256, 'n'), kBlob, 1}}), false},
        {"name with a tab", with_attachment({Attachment::File{"a\tb", kBlob, 1}}), false},
        {"name with DEL", with_attachment({Attachment::File{"a\x7F" "b", kBlob, 1}}), false},
        {"name with U+0085", with_attachment({Attachment::File{"a\xC2\x85" "b", kBlob, 1}}), false},
        {"name with U+00A0", with_attachment({Attachment::File{"a\xC2\xA0" "b", kBlob, 1}}), true},
        {"name with an emoji", with_attachment({Attachment::File{"\xF0\x9F\x93\x84.txt", kBlob, 1}}), true},
    };
    for (const Case& c : cases) {
        Document doc = small_workspace();
        apply(doc, send("c_one", "m_root"));
        apply(doc, send("c_one", "m_reply", "r", "m_root"));
        apply(doc, send("c_voice", "m_voice"));
        const auto heads = doc.heads();
        const auto change = apply(doc, c.action);
        EXPECT_EQ(change.has_value(), c.stored) << c.name;
        if (!c.stored) {
            EXPECT_EQ(doc.heads(), heads) << c.name;
            EXPECT_EQ(doc.pending_ops(), 0u) << c.name;
            continue;
        }
        const ObjId map = message_map(doc, c.action.channel, c.action.id);
        EXPECT_EQ(read_message(doc, map, c.action.channel).attachment, c.action.attachment) << c.name;
    }
}

TEST(SendMessageChecks, StoredRecordTakesTheActionsFields) {
    Document doc = small_workspace();
    ChatAction::SendMessage message = send("c_one", "m_1", "hi @bo", "m_absent");
    message.mentions = {Mention{"u_bo", 3, 3, true}};
    message.reference = ResourceRef{"chat.channel", "c_one", "one", Span{0, 2, SpanUnit::Bytes}};
    apply(doc, message);
    const Message stored = read_messages(doc, "c_one").at(0);
    EXPECT_EQ(stored.id, "m_1");
    EXPECT_EQ(stored.author_id, "u_a");
    EXPECT_EQ(stored.ts, 100);
    EXPECT_EQ(stored.text, "hi @bo");
    EXPECT_EQ(stored.parent, "m_absent");
    EXPECT_EQ(stored.mentions, message.mentions);
    EXPECT_EQ(stored.reference, message.reference);
    EXPECT_FALSE(stored.edited);
    EXPECT_TRUE(stored.reactions.empty());
    EXPECT_TRUE(stored.history.empty());
    EXPECT_FALSE(stored.work);

    // Exactly the keys of a new message: no "pinned", "work" or "attachment".
    const ObjId map = message_map(doc, "c_one", "m_1");
    EXPECT_EQ(doc.keys(map), (std::vector<std::string>{"author", "edited", "history", "id", "mentions", "parent",
                                                       "reactions", "reference", "text", "ts"}));
}

}
}
