#include <gtest/gtest.h>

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
    const auto ids = {"m_1", "m_2", "m_3", "m_other", "m_raw"};
    apply(doc, send("c_one", "m_1"));
    expect_index_matches_scan(doc, ids);
    apply(doc, send("c_voice", "m_2"));
    apply(doc, ChatAction::DeleteMessage{"c_one", "m_1"});
    expect_index_matches_scan(doc, ids);
    EXPECT_FALSE(message_exists(doc, "m_1"));
    EXPECT_TRUE(message_exists(doc, "m_2"));

    Document other = doc.fork();
    apply(other, send("c_one", "m_other"));
    apply(doc, send("c_one", "m_3"));
    expect_index_matches_scan(other, ids);
    ASSERT_TRUE(doc.merge(other));
    expect_index_matches_scan(doc, ids);
    EXPECT_TRUE(message_exists(doc, "m_other"));

    // A write that bypasses the chat actions is seen once committed, and while still open.
    const ObjId list = *get_list(doc, *get_map(doc, kRoot, "messages"), "c_one");
    const ObjId raw = *doc.insert_object(list, 0, ObjType::Map);
    put_string(doc, raw, "id", "m_raw");
    EXPECT_TRUE(message_exists(doc, "m_raw"));
    doc.commit();
    expect_index_matches_scan(doc, ids);

    apply(doc, ChatAction::DeleteChannel{"c_voice"});
    EXPECT_FALSE(message_exists(doc, "m_2"));
    expect_index_matches_scan(doc, ids);
}

TEST(MessageIdIndex, AnIdHeldTwiceStaysUntilBothAreGone) {
    MessageIdIndex::clear();
    Document left = small_workspace();
    Document right = left.fork();
    apply(left, send("c_one", "m_twin"));
    apply(right, send("c_voice", "m_twin"));
    ASSERT_TRUE(left.merge(right));
    EXPECT_TRUE(message_exists(left, "m_twin"));
    apply(left, ChatAction::DeleteMessage{"c_one", "m_twin"});
    EXPECT_TRUE(message_exists(left, "m_twin"));
    apply(left, ChatAction::DeleteMessage{"c_voice", "m_twin"});
    EXPECT_FALSE(message_exists(left, "m_twin"));
}

TEST(MessageIdIndex, ManyDocumentsAtOnce) {
    MessageIdIndex::clear();
    std::vector<Document> docs;
    for (int i = 0; i < 6; ++i) {
        docs.push_back(small_workspace());
        apply(docs.back(), send("c_one", "m_" + std::to_string(i)));
    }
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 6; ++i) {
            EXPECT_TRUE(message_exists(docs[i], "m_" + std::to_string(i)));
            EXPECT_FALSE(message_exists(docs[i], "m_" + std::to_string((i + 1) % 6)));
        }
}

}
}
