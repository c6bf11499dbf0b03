/*
 * Tests the checks apply_chat_action_reporting runs on a SendMessage before it stores anything.
 * Each case starts from small_workspace with a root message, a reply to it and a message in the
 * voice channel, applies one action, and expects either a stored change with no refusal or exactly
 * the given refusal text. A refusal must leave heads and pending ops unchanged, and an accepted
 * attachment must read back equal to the one sent. A second test checks the fields and the exact
 * key set of a stored message.
 */
#include <gtest/gtest.h>

#include "doc/message_store.h"
#include "doc/send_message_checks.h"
#include "doc_test_support.h"

namespace chat::test {
namespace {

// A blob of 64 lowercase hex digits, the length the checks accept.
const std::string kBlob(64, 'a');
// Shared refusal for video and file sizes: from 1 up to 33554432 bytes is accepted.
const char* const kBadSize = "attachment size not 1 to 33554432 bytes";

TEST(SendMessageChecks, StoresOnlyWhatPassesEveryCheckAndSaysWhichFailed) {
    struct Case {
        const char* name;
        ChatAction::SendMessage action;
        const char* refusal;  // null: stored
    };
    // Builds a plain send to c_one with the given attachment, so each attachment case varies only
    // the attachment.
    auto with_attachment = [](Attachment attachment) {
        ChatAction::SendMessage message = send("c_one", "m_new");
        message.attachment = std::move(attachment);
        return message;
    };
    // Boundaries: text up to 65536 bytes, ids of 1 to 128 letters, digits, '-' or '_' and unique
    // across all channels, a parent that must not itself be a reply but need not be in the
    // channel, image sides from 1 to 16384, video sides up to 16384 with 0 allowed, a blob of
    // exactly 64 hex digits in either case, and names of 1 to 255 bytes with no control
    // characters.
    const Case cases[] = {
        {"plain", send("c_one", "m_new"), nullptr},
        {"empty text", send("c_one", "m_new", ""), nullptr},
        {"text of 65,536 bytes", send("c_one", "m_new", std::string(65536, 'x')), nullptr},
        {"text of 65,537 bytes", send("c_one", "m_new", std::string(65537, 'x')), "text longer than 65536 bytes"},
        {"id of 128 bytes", send("c_one", std::string(128, 'a')), nullptr},
        {"id of 129 bytes", send("c_one", std::string(129, 'a')), "invalid message id"},
        {"empty id", send("c_one", ""), "invalid message id"},
        {"id with a full stop", send("c_one", "m.new"), "invalid message id"},
        {"id with a space", send("c_one", "m new"), "invalid message id"},
        {"id with letters, digits, - and _", send("c_one", "Az09-_"), nullptr},
        {"id that is a path", send("c_one", "../../etc/passwd"), "invalid message id"},
        {"id with a NUL byte", send("c_one", std::string("m_a\0b", 5)), "invalid message id"},
        {"id used in another channel", send("c_one", "m_voice"), "message m_voice already exists"},
        {"id used in this channel", send("c_one", "m_root"), "message m_root already exists"},
        {"missing channel", send("c_none", "m_new"), "unknown channel c_none"},
        {"channel id that is a path", send("../c_one", "m_new"), "invalid channel id"},
        {"reply to a top-level message", send("c_one", "m_new", "r", "m_root"), nullptr},
        {"reply to a reply", send("c_one", "m_new", "r", "m_reply"), "parent m_reply is itself a reply"},
        {"reply to a parent not in the channel", send("c_one", "m_new", "r", "m_elsewhere"), nullptr},
        {"empty parent", send("c_one", "m_new", "r", ""), nullptr},
        {"image 16384 x 16384", with_attachment({Attachment::Image{"a.png", kBlob, 16384, 16384}}), nullptr},
        {"image 16385 wide", with_attachment({Attachment::Image{"a.png", kBlob, 16385, 1}}), "image width or height not 1 to 16384"},
        {"image 16385 high", with_attachment({Attachment::Image{"a.png", kBlob, 1, 16385}}), "image width or height not 1 to 16384"},
        {"image 0 wide", with_attachment({Attachment::Image{"a.png", kBlob, 0, 1}}), "image width or height not 1 to 16384"},
        {"image 0 high", with_attachment({Attachment::Image{"a.png", kBlob, 1, 0}}), "image width or height not 1 to 16384"},
        {"video 0 x 0, size 1", with_attachment({Attachment::Video{"v.webm", kBlob, 0, 0, 1}}), nullptr},
        {"video size 0", with_attachment({Attachment::Video{"v.webm", kBlob, 10, 10, 0}}), kBadSize},
        {"video 32 MiB", with_attachment({Attachment::Video{"v.webm", kBlob, 10, 10, 33554432}}), nullptr},
        {"video over 32 MiB", with_attachment({Attachment::Video{"v.webm", kBlob, 10, 10, 33554433}}), kBadSize},
        {"video 16385 wide", with_attachment({Attachment::Video{"v.webm", kBlob, 16385, 10, 5}}), "video width or height over 16384"},
        {"file size 1", with_attachment({Attachment::File{"f.txt", kBlob, 1}}), nullptr},
        {"file size 0", with_attachment({Attachment::File{"f.txt", kBlob, 0}}), kBadSize},
        {"file over 32 MiB", with_attachment({Attachment::File{"f.txt", kBlob, 33554433}}), kBadSize},
        {"blob of 63 digits", with_attachment({Attachment::File{"f", std::string(63, 'a'), 1}}), "invalid attachment blob"},
        {"blob of 65 digits", with_attachment({Attachment::File{"f", std::string(65, 'a'), 1}}), "invalid attachment blob"},
        {"blob with a non-hex character", with_attachment({Attachment::File{"f", std::string(63, 'a') + "g", 1}}), "invalid attachment blob"},
        {"blob in upper case", with_attachment({Attachment::File{"f", std::string(64, 'F'), 1}}), nullptr},
        {"empty name", with_attachment({Attachment::File{"", kBlob, 1}}), "invalid attachment name"},
        {"name of 255 bytes", with_attachment({Attachment::File{std::string(255, 'n'), kBlob, 1}}), nullptr},
        {"name of 256 bytes", with_attachment({Attachment::File{std::string(256, 'n'), kBlob, 1}}), "invalid attachment name"},
        {"name with a tab", with_attachment({Attachment::File{"a\tb", kBlob, 1}}), "invalid attachment name"},
        {"name with DEL", with_attachment({Attachment::File{"a\x7F" "b", kBlob, 1}}), "invalid attachment name"},
        {"name with U+0085", with_attachment({Attachment::File{"a\xC2\x85" "b", kBlob, 1}}), "invalid attachment name"},
        {"name with U+00A0", with_attachment({Attachment::File{"a\xC2\xA0" "b", kBlob, 1}}), nullptr},
        {"name with an emoji", with_attachment({Attachment::File{"\xF0\x9F\x93\x84.txt", kBlob, 1}}), nullptr},
    };
    // A fresh document per case, so an accepted send cannot make a later case's id a duplicate.
    for (const Case& c : cases) {
        Document doc = small_workspace();
        apply(doc, send("c_one", "m_root"));
        apply(doc, send("c_one", "m_reply", "r", "m_root"));
        apply(doc, send("c_voice", "m_voice"));
        // Taken before the action so a refused send can be shown to have written nothing.
        const auto heads = doc.heads();
        const ChatActionOutcome outcome = apply_chat_action_reporting(doc, ChatAction{c.action});
        EXPECT_EQ(outcome.change.has_value(), c.refusal == nullptr) << c.name;
        EXPECT_EQ(outcome.refusal, c.refusal ? std::optional<std::string>(c.refusal) : std::nullopt) << c.name;
        if (c.refusal) {
            EXPECT_EQ(doc.heads(), heads) << c.name;
            // A refusal must also leave no uncommitted ops behind.
            EXPECT_EQ(doc.pending_ops(), 0u) << c.name;
            continue;
        }
        const ObjId map = message_map(doc, c.action.channel, c.action.id);
        // The attachment is read back from the stored map and must equal the one sent, variant and
        // all.
        EXPECT_EQ(read_message(doc, map, c.action.channel).attachment, c.action.attachment) << c.name;
    }
}

TEST(SendMessageChecks, StoredRecordTakesTheActionsFields) {
    Document doc = small_workspace();
    // "m_absent" exists nowhere, yet the parent check accepts it and it is stored as given.
    ChatAction::SendMessage message = send("c_one", "m_1", "hi @bo", "m_absent");
    message.mentions = {Mention{"u_bo", 3, 3, true}};
    message.reference = ResourceRef{"chat.channel", "c_one", "one", Span{0, 2, SpanUnit::Bytes}};
    apply(doc, message);
    const Message stored = read_messages(doc, "c_one").at(0);
    EXPECT_EQ(stored.id, "m_1");
    // Author u_a and timestamp 100 are not set in this test; they come from what send and
    // small_workspace provide.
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
    // "pinned", "work" and "attachment" are written only when set, so a new message has exactly
    // these ten keys.
    EXPECT_EQ(doc.keys(map), (std::vector<std::string>{"author", "edited", "history", "id", "mentions", "parent",
                                                       "reactions", "reference", "text", "ts"}));
}

}
}
