/*
 * Forks a seeded demo document into left and right, applies concurrent chat actions on each side,
 * merges both ways and checks the merged reads. SetUp seeds the demo and adds a channel, a
 * reaction and a draft before forking, so both sides share that history. merge_both_ways merges
 * each side into the other and expects identical heads. read_everything runs every query over the
 * result so that a read failing on merged state shows up; the tests then compare left against
 * right or against expected values.
 */
#include <gtest/gtest.h>

#include "doc/document_writes.h"
#include "doc/message_store.h"
#include "doc/read_model_cache.h"
#include "doc/seeds.h"
#include "doc_test_support.h"

namespace chat::test {
namespace {

// Every query over every channel, draft and call of a document must read without failing.
void read_everything(const Document& doc) {
    list_workspaces(doc);
    list_categories(doc);
    list_people(doc);
    for (const Channel& channel : list_channels(doc)) {
        read_messages(doc, channel.id);
        voice_participants(doc, channel.id);
        unread_count(doc, channel.id, "u_me");
        draft_text(doc, channel.id);
    }
    // Reads the whole snapshot as u_me with c_crit selected.
    read_snapshot(doc, {"u_me", "c_crit"});
}

class MergeTest : public ::testing::Test {
protected:
    void SetUp() override {
        seed_demo(left);
        apply(left, ChatAction::CreateChannel{"ws_acme", "cat_acme_main", "c_new", "new", ChannelKind::Text});
        apply(left, ChatAction::AddReaction{"c_crit", "m_open", "+1", "u_owen"});
        set_draft(left, "c_crit", "Shared draft text");
        // Forking after the setup steps puts the shared channel, reaction and draft on both sides.
        right = left.fork();
    }
    void merge_both_ways() {
        // After the first merge left holds every change; the second brings right up to the same
        // set.
        ASSERT_TRUE(left.merge(right));
        ASSERT_TRUE(right.merge(left));
        // Equal heads mean both documents ended with the same changes.
        EXPECT_EQ(left.heads(), right.heads());
    }
    Document left;
    Document right;
};

TEST_F(MergeTest, MessagesSentOnBothSidesAllArrive) {
    apply(left, send("c_crit", "m_left1", "from the left"));
    apply(right, send("c_crit", "m_right1", "from the right"));
    apply(left, send("c_new", "m_left2", "first in a new channel"));
    apply(right, send("c_new", "m_right2", "also first in the new channel"));
    apply(right, send("c_crit", "m_right_reply", "a reply", "m_concept"));
    merge_both_ways();
    read_everything(left);

    const auto crit = ids_of(read_messages(left, "c_crit"));
    // The eleven seeded c_crit messages (the count the cache tests read) plus the three sent here,
    // the reply included.
    EXPECT_EQ(crit.size(), 14u);
    for (const char* id : {"m_left1", "m_right1", "m_right_reply"})
        EXPECT_NE(std::find(crit.begin(), crit.end(), id), crit.end()) << id;
    auto fresh = ids_of(read_messages(left, "c_new"));
    // Sorted because the two concurrent first messages of c_new have no order the test relies on.
    std::sort(fresh.begin(), fresh.end());
    EXPECT_EQ(fresh, (std::vector<std::string>{"m_left2", "m_right2"}));
    // Both sides must also read the same order.
    EXPECT_EQ(read_messages(left, "c_crit"), read_messages(right, "c_crit"));
    for (const char* id : {"m_left1", "m_right1", "m_left2", "m_right2"}) EXPECT_TRUE(message_exists(left, id)) << id;
}

TEST_F(MergeTest, ReactionAddedOnOneSideAndRemovedOnTheOther) {
    apply(left, ChatAction::AddReaction{"c_crit", "m_open", "+1", "u_me"});
    apply(right, ChatAction::RemoveReaction{"c_crit", "m_open", "+1", "u_owen"});
    merge_both_ways();
    read_everything(left);
    // m_open is the first message in c_crit.
    const Message open = read_messages(left, "c_crit")[0];
    // The remove on the right drops only u_owen's "+1" added in SetUp; u_me's concurrent add
    // survives, so "+1" lists u_me alone beside the other seeded reaction.
    const std::vector<Reaction> expected = {{"\xF0\x9F\x8E\x89", {"u_me", "u_tomas"}}, {"+1", {"u_me"}}};
    EXPECT_EQ(open.reactions, expected);
}

TEST_F(MergeTest, SameReactionAddedOnBothSidesReadsOnce) {
    apply(left, ChatAction::AddReaction{"c_crit", "m_me1", "+1", "u_me"});
    apply(right, ChatAction::AddReaction{"c_crit", "m_me1", "+1", "u_me"});
    merge_both_ways();
    // Index 2 is m_me1; each side stored its own entry for u_me, and the read shows one.
    EXPECT_EQ(read_messages(left, "c_crit")[2].reactions, (std::vector<Reaction>{{"+1", {"u_me"}}}));
    // Removing it takes one stored entry per call.
    apply(left, ChatAction::RemoveReaction{"c_crit", "m_me1", "+1", "u_me"});
    // One remove leaves the second stored entry, so the reaction still reads.
    EXPECT_EQ(read_messages(left, "c_crit")[2].reactions.size(), 1u);
    apply(left, ChatAction::RemoveReaction{"c_crit", "m_me1", "+1", "u_me"});
    EXPECT_TRUE(read_messages(left, "c_crit")[2].reactions.empty());
}

TEST_F(MergeTest, ChannelRenamedOnOneSideAndDeletedOnTheOther) {
    apply(left, ChatAction::RenameChannel{"c_crit", "critique"});
    apply(left, send("c_crit", "m_late", "posted while it was deleted"));
    apply(right, ChatAction::DeleteChannel{"c_crit"});
    merge_both_ways();
    read_everything(left);
    read_everything(right);
    // The delete removed the channel key; the concurrent rename writes into a map that is gone.
    for (const Channel& channel : list_channels(left)) EXPECT_NE(channel.id, "c_crit");
    EXPECT_EQ(list_channels(left), list_channels(right));
    EXPECT_EQ(read_messages(left, "c_crit"), read_messages(right, "c_crit"));
    // Whatever becomes of m_late, the index must agree with a scan.
    EXPECT_EQ(message_exists(left, "m_late"), MessageIdIndex::contains_by_scan(left, "m_late"));
}

TEST_F(MergeTest, DraftsEditedOnBothSidesKeepBothEdits) {
    set_draft(left, "c_crit", "Shared draft text, left");
    set_draft(right, "c_crit", "Our shared draft text");
    set_draft(left, "c_general", "only on the left");
    set_draft(right, thread_draft_key("c_crit", "m_concept"), "only on the right");
    merge_both_ways();
    read_everything(left);
    // Right's insertion at the front and left's append at the end both survive the text merge.
    EXPECT_EQ(draft_text(left, "c_crit"), "Our shared draft text, left");
    EXPECT_EQ(draft_text(left, "c_general"), "only on the left");
    // thread_draft_key builds the "channel::t::message" key read here.
    EXPECT_EQ(draft_text(left, "c_crit::t::m_concept"), "only on the right");
}

TEST_F(MergeTest, ReadMarksCallsAndPeopleFromBothSides) {
    apply(left, ChatAction::MarkRead{"c_crit", "u_me", 8});
    apply(right, ChatAction::MarkRead{"c_general", "u_nadia", 1});
    apply(left, ChatAction::JoinCall{"c_standup", "u_me"});
    apply(right, ChatAction::JoinCall{"c_standup", "u_owen"});
    upsert_person(right, {"u_new", "New Person", "NP", 4, PersonStatus::Idle});
    // upsert_person leaves its ops open; commit records them before the merge.
    right.commit();
    merge_both_ways();
    read_everything(left);
    EXPECT_EQ(read_count(left, "c_crit", "u_me"), 8);
    EXPECT_EQ(read_count(left, "c_general", "u_nadia"), 1);
    EXPECT_EQ(voice_participants(left, "c_standup").size(), 2u);
    EXPECT_EQ(list_people(left).size(), 7u);
}

TEST_F(MergeTest, ConcurrentEditsOfOneMessage) {
    apply(left, ChatAction::EditMessage{"c_crit", "m_me2", "That's the one. Starting a huddle now.", 1782476000});
    apply(right, ChatAction::PinMessage{"c_crit", "m_me2", true});
    apply(right, ChatAction::DeleteMessage{"c_crit", "m_me1"});
    merge_both_ways();
    read_everything(left);
    const auto crit = read_messages(left, "c_crit");
    // Eleven seeded messages minus the deleted m_me1 leaves 10.
    EXPECT_EQ(crit.size(), 10u);
    // With m_me1 gone, m_me2 sits at index 6.
    const Message& edited = crit[6];
    EXPECT_EQ(edited.id, "m_me2");
    EXPECT_TRUE(edited.edited);
    EXPECT_TRUE(edited.pinned);
    // Left's edit kept one earlier text in history, and right's pin is kept alongside it.
    EXPECT_EQ(edited.history.size(), 1u);
}

}
}
