/*
 * Checks that MessageIdIndex, which message_exists consults, answers as a full scan
 * (contains_by_scan) does through actions, forks, merges, raw writes and channel deletes, and
 * across several documents at once. The located namespace does the same for locate_message,
 * comparing its position and map with position_by_scan. It also checks that
 * ChangeJournal::edits_between returns edits only along a forward path of changes the journal
 * recorded. Both the index and the journal are reached through static members, so each test first
 * calls clear to drop what earlier tests left behind.
 */
#include <gtest/gtest.h>

#include "doc/change_journal.h"
#include "doc/document_writes.h"
#include "doc/message_id_index.h"
#include "doc/message_store.h"
#include "doc/seeds.h"
#include "doc_test_support.h"

namespace chat::test {
namespace {

// The index answers exactly what a scan of the document answers.
void expect_index_matches_scan(const Document& doc, std::initializer_list<const char*> ids) {
    for (const char* id : ids)
        EXPECT_EQ(message_exists(doc, id), MessageIdIndex::contains_by_scan(doc, id)) << id;
}

TEST(MessageIdIndex, FollowsActionsMergesAndRawWrites) {
    MessageIdIndex::clear();
    Document doc = small_workspace();
    // The list holds ids never sent as well, so absence is checked along with presence.
    const auto ids = {"m_1", "m_2", "m_3", "m_other", "m_raw"};
    apply(doc, send("c_one", "m_1"));
    expect_index_matches_scan(doc, ids);
    apply(doc, send("c_voice", "m_2"));
    // Deleting m_1 removes it, while m_2 in another channel stays.
    apply(doc, ChatAction::DeleteMessage{"c_one", "m_1"});
    expect_index_matches_scan(doc, ids);
    EXPECT_FALSE(message_exists(doc, "m_1"));
    EXPECT_TRUE(message_exists(doc, "m_2"));

    Document other = doc.fork();
    apply(other, send("c_one", "m_other"));
    apply(doc, send("c_one", "m_3"));
    // The fork has m_other but not m_3, and the index must keep the two documents' answers apart.
    expect_index_matches_scan(other, ids);
    ASSERT_TRUE(doc.merge(other));
    expect_index_matches_scan(doc, ids);
    EXPECT_TRUE(message_exists(doc, "m_other"));

    // A write that bypasses the chat actions is seen once committed, and while still open.
    const ObjId list = *get_list(doc, *get_map(doc, kRoot, "messages"), "c_one");
    // Inserts a map directly at position 0 of the list, not through apply.
    const ObjId raw = *doc.insert_object(list, 0, ObjType::Map);
    put_string(doc, raw, "id", "m_raw");
    // The id is found while the write is still open.
    EXPECT_TRUE(message_exists(doc, "m_raw"));
    doc.commit();
    expect_index_matches_scan(doc, ids);

    // Deleting the channel drops its messages, m_2 among them.
    apply(doc, ChatAction::DeleteChannel{"c_voice"});
    EXPECT_FALSE(message_exists(doc, "m_2"));
    expect_index_matches_scan(doc, ids);
}

TEST(MessageIdIndex, AnIdHeldTwiceStaysUntilBothAreGone) {
    MessageIdIndex::clear();
    Document left = small_workspace();
    Document right = left.fork();
    // The same id sent to two channels on two forks, so after the merge one document holds it
    // twice.
    apply(left, send("c_one", "m_twin"));
    apply(right, send("c_voice", "m_twin"));
    ASSERT_TRUE(left.merge(right));
    EXPECT_TRUE(message_exists(left, "m_twin"));
    apply(left, ChatAction::DeleteMessage{"c_one", "m_twin"});
    // One copy remains in c_voice, so the id still exists.
    EXPECT_TRUE(message_exists(left, "m_twin"));
    apply(left, ChatAction::DeleteMessage{"c_voice", "m_twin"});
    EXPECT_FALSE(message_exists(left, "m_twin"));
}

TEST(MessageIdIndex, ManyDocumentsAtOnce) {
    MessageIdIndex::clear();
    std::vector<Document> docs;
    // Six documents, each with its own id; the two rounds check that answers stay the same when
    // asked again.
    for (int i = 0; i < 6; ++i) {
        docs.push_back(small_workspace());
        apply(docs.back(), send("c_one", "m_" + std::to_string(i)));
    }
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 6; ++i) {
            EXPECT_TRUE(message_exists(docs[i], "m_" + std::to_string(i)));
            // (i + 1) % 6 wraps, so docs[5] is asked about m_0, which only docs[0] holds.
            EXPECT_FALSE(message_exists(docs[i], "m_" + std::to_string((i + 1) % 6)));
        }
}

}
}

namespace chat::test::located {

// The first message map with the id in the channel, found by walking the list.
std::optional<size_t> position_by_scan(const Document& doc, const std::string& channel, const std::string& id) {
    auto messages = get_map(doc, kRoot, "messages");
    // A missing messages map or channel list gives nullopt.
    auto list = messages ? get_list(doc, *messages, channel) : std::nullopt;
    if (!list) return std::nullopt;
    const auto items = doc.list_items(*list);
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].is_object && items[i].obj_type == ObjType::Map && get_string(doc, items[i].obj, "id") == id) return i;
    return std::nullopt;
}

void expect_located_as_scanned(const Document& doc, std::initializer_list<const char*> ids) {
    // c_none never exists, which checks that nothing is located there.
    for (const char* channel : {"c_one", "c_voice", "c_none"})
        for (const char* id : ids) {
            auto located = locate_message(doc, channel, id);
            auto scanned = position_by_scan(doc, channel, id);
            // ASSERT stops before located is dereferenced when the two disagree.
            ASSERT_EQ(located.has_value(), scanned.has_value()) << channel << " " << id;
            if (!located) continue;
            EXPECT_EQ(located->index, *scanned) << channel << " " << id;
            EXPECT_EQ(get_string(doc, located->map, "id"), id);
        }
}

TEST(LocateMessage, FindsWhatAScanFindsThroughActionsDraftsMergesAndRawItems) {
    MessageIdIndex::clear();
    Document doc = small_workspace();
    const auto ids = {"m_1", "m_2", "m_3", "m_twin", ""};
    apply(doc, send("c_one", "m_1"));
    apply(doc, send("c_one", "m_2"));
    expect_located_as_scanned(doc, ids);
    // A draft between sends, which must not disturb positions.
    set_draft(doc, "c_one", "typing");
    // A reply to m_1 in the same channel.
    apply(doc, send("c_one", "m_3", "a reply", "m_1"));
    apply(doc, ChatAction::DeleteMessage{"c_one", "m_2"});
    expect_located_as_scanned(doc, ids);

    // The same id twice in one channel after a merge: the first in list order wins.
    Document other = doc.fork();
    apply(other, send("c_one", "m_twin", "theirs"));
    apply(doc, send("c_one", "m_twin", "ours"));
    ASSERT_TRUE(doc.merge(other));
    expect_located_as_scanned(doc, ids);
    // Deleting one m_twin leaves the other, which must now be found at its own position.
    apply(doc, ChatAction::DeleteMessage{"c_one", "m_twin"});
    expect_located_as_scanned(doc, ids);

    // A scalar and a map without an id in the list, committed and still open.
    const ObjId list = *get_list(doc, *get_map(doc, kRoot, "messages"), "c_one");
    (void)doc.insert(list, 0, Scalar::str("scalar"));
    (void)doc.insert_object(list, 1, ObjType::Map);
    // Checked with the raw inserts still open, then again after commit.
    expect_located_as_scanned(doc, ids);
    doc.commit();
    expect_located_as_scanned(doc, ids);
    apply(doc, ChatAction::DeleteMessage{"c_one", "m_1"});
    // m_1 sent again lands at a new position.
    apply(doc, send("c_one", "m_1"));
    expect_located_as_scanned(doc, ids);
    apply(doc, ChatAction::DeleteChannel{"c_one"});
    expect_located_as_scanned(doc, ids);
}

TEST(ChangeJournal, WalksOnlyThroughRecordedChanges) {
    ChangeJournal::clear();
    Document doc = small_workspace();
    const auto start = doc.heads();
    Document other = doc.fork();
    apply(doc, send("c_one", "m_1"));
    set_draft(doc, "c_one", "typing");
    apply(doc, ChatAction::DeleteMessage{"c_one", "m_1"});
    apply(other, send("c_one", "m_other"));

    // The draft adds no message-list edit; the journal holds the append of m_1 at 0 and its
    // removal at 0, and the removal carries an empty id.
    auto edits = ChangeJournal::edits_between(start, doc.heads());
    ASSERT_TRUE(edits);
    EXPECT_EQ(*edits, (std::vector<MessageListEdit>{{MessageListEdit::Kind::Append, "c_one", 0, "m_1"},
                                                    {MessageListEdit::Kind::Remove, "c_one", 0, ""}}));
    // Equal heads give an empty list, not nullopt.
    EXPECT_EQ(ChangeJournal::edits_between(doc.heads(), doc.heads()), std::vector<MessageListEdit>{});
    // Another branch, a walk backwards, and a change the journal never saw have no path.
    EXPECT_FALSE(ChangeJournal::edits_between(doc.heads(), other.heads()));
    EXPECT_FALSE(ChangeJournal::edits_between(doc.heads(), start));
    const auto before_raw = doc.heads();
    // A raw write outside the chat actions is a change the journal never recorded, so no path
    // covers it.
    put_string(doc, kRoot, "raw", "write");
    doc.commit();
    EXPECT_FALSE(ChangeJournal::edits_between(before_raw, doc.heads()));
}

}  // namespace located
