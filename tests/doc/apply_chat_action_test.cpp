/*
 * Exercises apply_chat_action and apply_chat_action_reporting against small in-memory documents,
 * one behaviour per test: edits with history, deletes, reactions, channel and category creation,
 * deletion and reordering, read marks, calls, refusals and agent work. Most tests start from
 * small_workspace, apply actions through the support helper apply, and read the result back
 * through read_messages, list_channels, list_categories or voice_participants. An empty result
 * from apply means no change was made. Comparing doc.heads() before and after is how a test proves
 * that nothing was committed. The refusal and no-op tests tell apart the two ways of returning no
 * change: with a reason string, or without one.
 */
#include <gtest/gtest.h>

#include "doc/document_writes.h"
#include "doc/message_store.h"
#include "doc_test_support.h"

namespace chat::test {
namespace {

// Looks a channel up by id in a listed snapshot and returns a copy; a missing id throws, so the
// test fails loudly instead of comparing against a default-built channel.
Channel channel_named(const std::vector<Channel>& channels, const std::string& id) {
    for (const Channel& channel : channels)
        if (channel.id == id) return channel;
    throw std::runtime_error("no channel " + id);
}

// Editing to the text already stored is a no-op: heads stay the same and the edited flag stays
// false. Each real edit appends the replaced text, paired with that edit's timestamp, to history.
// So after edits at 200 and 300, history holds {200, first} and {300, second}, while ts keeps the
// value 100 that send sets.
TEST(ApplyChatAction, EditKeepsHistoryAndSkipsUnchangedText) {
    Document doc = small_workspace();
    apply(doc, send("c_one", "m", "first"));
    const auto heads = doc.heads();
    // The text matches what send stored, so no change may be produced; the heads taken just before
    // prove that nothing was committed either.
    EXPECT_FALSE(apply(doc, ChatAction::EditMessage{"c_one", "m", "first", 200}));
    EXPECT_EQ(doc.heads(), heads);
    EXPECT_FALSE(read_messages(doc, "c_one")[0].edited);

    EXPECT_TRUE(apply(doc, ChatAction::EditMessage{"c_one", "m", "second", 200}));
    EXPECT_TRUE(apply(doc, ChatAction::EditMessage{"c_one", "m", "third", 300}));
    const Message message = read_messages(doc, "c_one")[0];
    EXPECT_EQ(message.text, "third");
    EXPECT_TRUE(message.edited);
    EXPECT_EQ(message.ts, 100);  // the posting time stays
    EXPECT_EQ(message.history, (std::vector<HistoryEntry>{{200, "first"}, {300, "second"}}));

    // The lookup is limited to the named channel, so the right id under c_voice and an unknown id
    // under c_one both yield no change.
    EXPECT_FALSE(apply(doc, ChatAction::EditMessage{"c_voice", "m", "wrong channel", 400}));
    EXPECT_FALSE(apply(doc, ChatAction::EditMessage{"c_one", "m_missing", "x", 400}));
}

// The message's text field is overwritten with a plain string scalar behind the writers' back and
// then edited. The edit turns it back into a text, and the old value goes into history as an empty
// string, not as the word plain.
TEST(ApplyChatAction, EditOfATextStoredAsAPlainStringMakesItAText) {
    Document doc = small_workspace();
    apply(doc, send("c_one", "m", "first"));
    // ASSERT, not EXPECT, because the rest of the test means nothing if the raw put fails.
    ASSERT_TRUE(doc.put(message_map(doc, "c_one", "m"), "text", Scalar::str("plain")));
    doc.commit();
    apply(doc, ChatAction::EditMessage{"c_one", "m", "now text", 5});
    const Message message = read_messages(doc, "c_one")[0];
    EXPECT_EQ(message.text, "now text");
    EXPECT_EQ(message.history, (std::vector<HistoryEntry>{{5, ""}}));
}

// Deleting a thread root leaves its reply in the channel list and removes the root from every
// lookup. A second delete of the same id is a no-op, and the id can then be sent again.
TEST(ApplyChatAction, DeleteRemovesOnlyThatMessage) {
    Document doc = small_workspace();
    apply(doc, send("c_one", "m_root"));
    apply(doc, send("c_one", "m_reply", "r", "m_root"));
    apply(doc, ChatAction::DeleteMessage{"c_one", "m_root"});
    EXPECT_EQ(ids_of(read_messages(doc, "c_one")), (std::vector<std::string>{"m_reply"}));  // replies stay
    EXPECT_FALSE(message_exists(doc, "m_root"));
    EXPECT_FALSE(apply(doc, ChatAction::DeleteMessage{"c_one", "m_root"}));
    // The id is free again.
    EXPECT_TRUE(apply(doc, send("c_one", "m_root")));
}

// A reaction is stored once per emoji and user pair. Reading groups the reactions by emoji, with
// the users in stored order, so two users on +1 read back as one Reaction holding both.
TEST(ApplyChatAction, ReactionsAddOncePerEmojiAndUserAndRemoveOnePerCall) {
    Document doc = small_workspace();
    apply(doc, send("c_one", "m"));
    EXPECT_TRUE(apply(doc, ChatAction::AddReaction{"c_one", "m", "+1", "u_a"}));
    EXPECT_FALSE(apply(doc, ChatAction::AddReaction{"c_one", "m", "+1", "u_a"}));
    EXPECT_TRUE(apply(doc, ChatAction::AddReaction{"c_one", "m", "+1", "u_b"}));
    EXPECT_EQ(read_messages(doc, "c_one")[0].reactions, (std::vector<Reaction>{{"+1", {"u_a", "u_b"}}}));

    // Two stored entries for one pair (as a merge can make): each removal takes one.
    const ObjId list = *get_list(doc, message_map(doc, "c_one", "m"), "reactions");
    // Inserted at length(list) so the twin lands last, after u_b.
    const ObjId twin = *doc.insert_object(list, doc.length(list), ObjType::Map);
    put_string(doc, twin, "emoji", "+1");
    put_string(doc, twin, "user", "u_a");
    doc.commit();
    EXPECT_TRUE(apply(doc, ChatAction::RemoveReaction{"c_one", "m", "+1", "u_a"}));
    EXPECT_EQ(read_messages(doc, "c_one")[0].reactions, (std::vector<Reaction>{{"+1", {"u_b", "u_a"}}}));
    EXPECT_TRUE(apply(doc, ChatAction::RemoveReaction{"c_one", "m", "+1", "u_a"}));
    EXPECT_FALSE(apply(doc, ChatAction::RemoveReaction{"c_one", "m", "+1", "u_a"}));
    EXPECT_FALSE(apply(doc, ChatAction::AddReaction{"c_one", "m_missing", "+1", "u_a"}));
}

// Orders are counted within a parent, starting at 0: categories within their workspace, channels
// within their category. So c_3 is 0 in cat_b while c_2 is 1 in cat_a. A new category starts
// expanded, and a voice channel also gets an entry under the root voice map.
TEST(ApplyChatAction, CreateAppendsChannelsAndCategoriesInOrder) {
    Document doc;
    add_workspace(doc, "ws");
    apply(doc, ChatAction::CreateCategory{"ws", "cat_a", "A"});
    apply(doc, ChatAction::CreateCategory{"ws", "cat_b", "B"});
    apply(doc, ChatAction::CreateCategory{"ws2", "cat_c", "C"});
    apply(doc, ChatAction::CreateChannel{"ws", "cat_a", "c_1", "one", ChannelKind::Text});
    apply(doc, ChatAction::CreateChannel{"ws", "cat_a", "c_2", "two", ChannelKind::Voice});
    apply(doc, ChatAction::CreateChannel{"ws", "cat_b", "c_3", "three", ChannelKind::Text});

    const auto categories = list_categories(doc);
    EXPECT_EQ(categories[0].order, 0u);
    // The list index and the order differ: cat_b is third in the listing, yet its order is 1
    // because only the categories of ws are counted.
    EXPECT_EQ(categories[2].id, "cat_b");
    EXPECT_EQ(categories[2].order, 1u);
    EXPECT_FALSE(categories[2].collapsed);
    const auto channels = list_channels(doc);
    EXPECT_EQ(channel_named(channels, "c_1").order, 0u);
    EXPECT_EQ(channel_named(channels, "c_2").order, 1u);
    EXPECT_EQ(channel_named(channels, "c_2").kind, ChannelKind::Voice);
    EXPECT_EQ(channel_named(channels, "c_3").order, 0u);
    // A voice channel gets its empty participant map.
    EXPECT_TRUE(get_map(doc, *get_map(doc, kRoot, "voice"), "c_2"));

    // Creating an existing id again changes nothing: the channel keeps its place, kind, topic,
    // archived flag and messages.
    apply(doc, ChatAction::ArchiveChannel{"c_1", true});
    // A message, a topic and the archived flag are set first, so the snapshot taken below covers
    // fields that a re-create could overwrite.
    apply(doc, send("c_1", "m"));
    put_string(doc, *get_map(doc, *get_map(doc, kRoot, "channels"), "c_1"), "topic", "old topic");
    doc.commit();
    const Channel before = channel_named(list_channels(doc), "c_1");
    // The workspace, category, name and kind all differ from the stored channel; the whole action
    // is ignored and no change is returned.
    EXPECT_FALSE(apply(doc, ChatAction::CreateChannel{"ws2", "cat_c", "c_1", "again", ChannelKind::Voice}));
    EXPECT_EQ(channel_named(list_channels(doc), "c_1"), before);
    EXPECT_EQ(before.topic, "old topic");
    EXPECT_EQ(read_messages(doc, "c_1").size(), 1u);
}

// Channels are written raw, with orders 2, 0, 1 in cat and 0, 4 outside any category. Deleting cat
// moves its channels out of the category, after the largest free order 4, keeping their old
// relative order. So c_y, c_z and c_x get 5, 6 and 7, while c_free0 and c_free4 keep 0 and 4.
TEST(ApplyChatAction, DeleteCategoryMovesItsChannelsAfterTheUncategorisedOnes) {
    Document doc;
    const ObjId channels = ensure_map(doc, kRoot, "channels");
    auto channel = [&](const char* id, const char* category, std::int64_t order) {
        const ObjId map = ensure_map(doc, channels, id);
        put_string(doc, map, "workspace", "ws");
        put_string(doc, map, "category", category);
        put_i64(doc, map, "order", order);
    };
    channel("c_x", "cat", 2);
    channel("c_y", "cat", 0);
    channel("c_z", "cat", 1);
    channel("c_free0", "", 0);
    channel("c_free4", "", 4);
    // Besides its id, the category map carries only its workspace here, and DeleteCategory still
    // accepts it.
    const ObjId category = ensure_map(doc, ensure_map(doc, kRoot, "categories"), "cat");
    put_string(doc, category, "workspace", "ws");
    doc.commit();

    EXPECT_TRUE(apply(doc, ChatAction::DeleteCategory{"cat"}));
    const auto after = list_channels(doc);
    const std::pair<const char*, std::uint32_t> expected[] = {{"c_free0", 0}, {"c_free4", 4}, {"c_y", 5}, {"c_z", 6}, {"c_x", 7}};
    for (const auto& [id, order] : expected) {
        EXPECT_EQ(channel_named(after, id).order, order) << id;
        EXPECT_EQ(channel_named(after, id).category_id, "") << id;
    }
    EXPECT_TRUE(list_categories(doc).empty());
}

// Reordering swaps a channel with its neighbour in the same category. The first channel can't move
// up, the last can't move down, and an unknown id fails. Moving c_three up gives one, three, two;
// moving c_one down then gives three, one, two.
TEST(ApplyChatAction, ReorderSwapsWithTheNeighbourWithinTheCategory) {
    Document doc = small_workspace();
    apply(doc, ChatAction::CreateChannel{"ws", "cat", "c_two", "two", ChannelKind::Text});
    apply(doc, ChatAction::CreateChannel{"ws", "cat", "c_three", "three", ChannelKind::Text});
    // Collects the ids of cat's channels in the order list_channels returns them, so the test
    // depends on that listing following the stored order.
    auto order_of = [&] {
        std::vector<std::string> ids;
        for (const Channel& c : list_channels(doc))
            if (c.category_id == "cat") ids.push_back(c.id);
        return ids;
    };
    EXPECT_FALSE(apply(doc, ChatAction::ReorderChannel{"c_one", true}));     // first, up
    EXPECT_FALSE(apply(doc, ChatAction::ReorderChannel{"c_three", false}));  // last, down
    EXPECT_FALSE(apply(doc, ChatAction::ReorderChannel{"c_missing", true}));
    EXPECT_TRUE(apply(doc, ChatAction::ReorderChannel{"c_three", true}));
    EXPECT_EQ(order_of(), (std::vector<std::string>{"c_one", "c_three", "c_two"}));
    EXPECT_TRUE(apply(doc, ChatAction::ReorderChannel{"c_one", false}));
    EXPECT_EQ(order_of(), (std::vector<std::string>{"c_three", "c_one", "c_two"}));
    // The voice channel without category is not a neighbour.
    EXPECT_FALSE(apply(doc, ChatAction::ReorderChannel{"c_voice", true}));
}

// Each property setter returns a change when its target exists. The same kinds of action on
// unknown ids must all return no change, which the single heads comparison at the end confirms.
TEST(ApplyChatAction, RenameCollapseArchiveAndMissingNames) {
    Document doc = small_workspace();
    EXPECT_TRUE(apply(doc, ChatAction::RenameChannel{"c_one", "uno"}));
    EXPECT_TRUE(apply(doc, ChatAction::RenameCategory{"cat", "Texts"}));
    EXPECT_TRUE(apply(doc, ChatAction::SetCategoryCollapsed{"cat", true}));
    EXPECT_TRUE(apply(doc, ChatAction::ArchiveChannel{"c_one", true}));
    EXPECT_EQ(channel_named(list_channels(doc), "c_one").name, "uno");
    EXPECT_TRUE(channel_named(list_channels(doc), "c_one").archived);
    EXPECT_EQ(list_categories(doc)[0].name, "Texts");
    EXPECT_TRUE(list_categories(doc)[0].collapsed);

    const auto heads = doc.heads();
    EXPECT_FALSE(apply(doc, ChatAction::RenameChannel{"c_missing", "x"}));
    EXPECT_FALSE(apply(doc, ChatAction::RenameCategory{"cat_missing", "x"}));
    EXPECT_FALSE(apply(doc, ChatAction::SetCategoryCollapsed{"cat_missing", true}));
    EXPECT_FALSE(apply(doc, ChatAction::ArchiveChannel{"c_missing", true}));
    EXPECT_FALSE(apply(doc, ChatAction::DeleteCategory{"cat_missing"}));
    EXPECT_FALSE(apply(doc, ChatAction::DeleteChannel{"c_missing"}));
    EXPECT_FALSE(apply(doc, ChatAction::PinMessage{"c_one", "m_missing", true}));
    EXPECT_FALSE(apply(doc, ChatAction::LeaveCall{"c_missing", "u_a"}));
    EXPECT_EQ(doc.heads(), heads);
}

// Deleting a voice channel removes its messages, its call participants and its channel draft. The
// thread draft and the read mark stay. The thread draft is read back under its key written out in
// full, so the test also fixes the format of thread_draft_key.
TEST(ApplyChatAction, DeleteChannelRemovesMessagesCallAndDraftButNotReadMarks) {
    Document doc = small_workspace();
    apply(doc, send("c_voice", "m_v"));
    apply(doc, ChatAction::JoinCall{"c_voice", "u_a"});
    apply(doc, ChatAction::MarkRead{"c_voice", "u_a", 1});
    set_draft(doc, "c_voice", "draft");
    set_draft(doc, thread_draft_key("c_voice", "m_v"), "thread draft");

    EXPECT_TRUE(apply(doc, ChatAction::DeleteChannel{"c_voice"}));
    EXPECT_EQ(list_channels(doc).size(), 1u);
    EXPECT_TRUE(read_messages(doc, "c_voice").empty());
    EXPECT_FALSE(message_exists(doc, "m_v"));
    EXPECT_TRUE(voice_participants(doc, "c_voice").empty());
    EXPECT_EQ(draft_text(doc, "c_voice"), "");
    EXPECT_EQ(draft_text(doc, "c_voice::t::m_v"), "thread draft");
    EXPECT_EQ(read_count(doc, "c_voice", "u_a"), 1);
}

// A read mark is stored as given, so it can go down as well as up, and it needs no existing
// channel or user.
TEST(ApplyChatAction, MarkReadGoesDownAsWellAsUp) {
    Document doc;
    EXPECT_TRUE(apply(doc, ChatAction::MarkRead{"c_anywhere", "u_nobody", 5}));
    EXPECT_TRUE(apply(doc, ChatAction::MarkRead{"c_anywhere", "u_nobody", 2}));
    EXPECT_EQ(read_count(doc, "c_anywhere", "u_nobody"), 2);
    // A mark of 0 where none is stored is no change at all.
    const auto heads = doc.heads();
    EXPECT_FALSE(apply(doc, ChatAction::MarkRead{"c_other", "u_other", 0}));
    EXPECT_EQ(doc.heads(), heads);
}

// JoinCall on someone already in the call keeps muted and sharing. SetCallState on someone absent
// adds them and sets only its four flags, leaving the ticket and sharing alone. In the
// VoiceParticipant literals the ticket comes second and sharing last: u_a keeps its ticket and
// sharing true, while u_b has no ticket and sharing false.
TEST(ApplyChatAction, CallsJoinLeaveAndState) {
    Document doc = small_workspace();
    EXPECT_TRUE(apply(doc, ChatAction::JoinCall{"c_voice", "u_a"}));
    // The second boolean is the one read back as muted below.
    EXPECT_TRUE(apply(doc, ChatAction::SetCallState{"c_voice", "u_a", false, true, false, false}));
    EXPECT_TRUE(apply(doc, ChatAction::SetScreenShare{"c_voice", "u_a", true}));
    // Joining again keeps the flags.
    EXPECT_FALSE(apply(doc, ChatAction::JoinCall{"c_voice", "u_a"}));
    auto participants = voice_participants(doc, "c_voice");
    ASSERT_EQ(participants.size(), 1u);
    EXPECT_TRUE(participants[0].muted);
    EXPECT_TRUE(participants[0].sharing);

    // SetCallState for someone not in the call puts them in it; sharing and ticket stay untouched.
    EXPECT_TRUE(apply(doc, ChatAction::SetCallTicket{"c_voice", "u_a", "sim://local"}));
    EXPECT_TRUE(apply(doc, ChatAction::SetCallState{"c_voice", "u_b", true, false, true, true}));
    EXPECT_TRUE(apply(doc, ChatAction::SetCallState{"c_voice", "u_a", true, false, false, false}));
    participants = voice_participants(doc, "c_voice");
    ASSERT_EQ(participants.size(), 2u);
    EXPECT_EQ(participants[0], (VoiceParticipant{"u_a", "sim://local", true, false, false, false, true}));
    EXPECT_EQ(participants[1], (VoiceParticipant{"u_b", std::nullopt, true, false, true, true, false}));

    EXPECT_TRUE(apply(doc, ChatAction::LeaveCall{"c_voice", "u_a"}));
    EXPECT_FALSE(apply(doc, ChatAction::LeaveCall{"c_voice", "u_a"}));
    EXPECT_EQ(voice_participants(doc, "c_voice").size(), 1u);
}

// Every action must succeed on the document as it evolves, adding exactly one change and leaving
// nothing pending. The order gives each action its target. m2 is sent before its agent work and
// its delete. c_new is created after c_one in cat, so reordering it up swaps the two, and it is
// joined, left and deleted only after that.
TEST(ApplyChatAction, EveryActionIsOneChangeAndOpenOpsAreCommittedApart) {
    Document doc = small_workspace();
    apply(doc, send("c_one", "m"));
    const std::vector<ChatAction::Variant> actions = {
        send("c_one", "m2"),
        ChatAction::EditMessage{"c_one", "m", "edited", 1},
        ChatAction::AddReaction{"c_one", "m", "x", "u"},
        ChatAction::RemoveReaction{"c_one", "m", "x", "u"},
        ChatAction::PinMessage{"c_one", "m", true},
        ChatAction::CreateChannel{"ws", "cat", "c_new", "new", ChannelKind::Voice},
        ChatAction::CreateCategory{"ws", "cat_new", "New"},
        ChatAction::RenameCategory{"cat_new", "Newer"},
        ChatAction::SetCategoryCollapsed{"cat_new", true},
        ChatAction::ReorderChannel{"c_new", true},
        ChatAction::RenameChannel{"c_new", "renamed"},
        ChatAction::ArchiveChannel{"c_new", true},
        ChatAction::MarkRead{"c_one", "u", 2},
        ChatAction::SetAgentWork{"c_one", "m2", AgentWork{{AgentWorkState::Taken{}}, 5, std::nullopt, {}}, "say"},
        ChatAction::JoinCall{"c_new", "u"},
        ChatAction::SetCallState{"c_new", "u", true, true, true, true},
        ChatAction::SetScreenShare{"c_new", "u", true},
        ChatAction::SetCallTicket{"c_new", "u", "t"},
        ChatAction::LeaveCall{"c_new", "u"},
        ChatAction::DeleteMessage{"c_one", "m2"},
        ChatAction::DeleteCategory{"cat_new"},
        ChatAction::DeleteChannel{"c_new"},
    };
    for (const auto& action : actions) {
        const size_t before = change_count(doc);
        // apply_chat_action is called directly, not through the support apply, so that
        // variant_name can label each failure with the wrapped action.
        const ChatAction wrapped{action};
        EXPECT_TRUE(apply_chat_action(doc, wrapped)) << variant_name(wrapped);
        EXPECT_EQ(change_count(doc), before + 1) << variant_name(wrapped);
        EXPECT_EQ(doc.pending_ops(), 0u);
    }

    // Ops left open by someone else become their own change, before the action's.
    put_string(doc, kRoot, "stray", "x");
    const size_t before = change_count(doc);
    apply(doc, ChatAction::RenameChannel{"c_one", "again"});
    EXPECT_EQ(change_count(doc), before + 2);
}

// A refused action must return its reason, no change, untouched heads and no pending ops, so every
// check happens before anything is written. Ids that look like relative paths, are empty, hold a
// NUL, or are 129 characters long are all refused as invalid.
TEST(ApplyChatAction, RefusedActionsSayWhyAndLeaveTheDocument) {
    Document doc = small_workspace();
    add_workspace(doc, "ws2");
    // cat2 lives in ws2, which gives the category-in-another-workspace row its case.
    apply(doc, ChatAction::CreateCategory{"ws2", "cat2", "Elsewhere"});
    apply(doc, send("c_one", "m"));
    // Built with an explicit length of 5 so the embedded NUL is kept; building it from the C
    // string alone would stop at c_a.
    const std::string nul_id("c_a\0b", 5);
    const AgentWork work{{AgentWorkState::Taken{}}, 5, std::nullopt, {}};
    const struct {
        ChatAction::Variant action;
        const char* reason;
    } rows[] = {
        {ChatAction::CreateChannel{"ws", "cat", "../../x", "x", ChannelKind::Text}, "invalid channel id"},
        {ChatAction::CreateChannel{"ws", "cat", nul_id, "x", ChannelKind::Text}, "invalid channel id"},
        {ChatAction::CreateChannel{"ws", "cat", "", "x", ChannelKind::Text}, "invalid channel id"},
        {ChatAction::CreateChannel{"ws", "cat", std::string(129, 'c'), "x", ChannelKind::Text}, "invalid channel id"},
        // Re-creating would move the channel and its messages elsewhere and change its kind.
        {ChatAction::CreateChannel{"ws2", "", "c_one", "x", ChannelKind::Voice}, "channel c_one already exists"},
        {ChatAction::CreateChannel{"ws_none", "", "c_new", "x", ChannelKind::Text}, "unknown workspace ws_none"},
        {ChatAction::CreateChannel{"../ws", "", "c_new", "x", ChannelKind::Text}, "invalid workspace id"},
        {ChatAction::CreateChannel{"ws", "cat_none", "c_new", "x", ChannelKind::Text}, "unknown category cat_none"},
        {ChatAction::CreateChannel{"ws", "cat2", "c_new", "x", ChannelKind::Text}, "category cat2 is not in workspace ws"},
        {ChatAction::EditMessage{"c_one", "m_none", "x", 1}, "unknown message m_none"},
        {ChatAction::EditMessage{"c_none", "m", "x", 1}, "unknown channel c_none"},
        {ChatAction::DeleteMessage{"c_one", "../../etc/passwd"}, "invalid message id"},
        {ChatAction::DeleteMessage{"c_voice", "m"}, "unknown message m"},  // only its own channel is searched
        {ChatAction::AddReaction{"c_one", "m_none", "+1", "u_a"}, "unknown message m_none"},
        {ChatAction::RemoveReaction{"c_one", "m_none", "+1", "u_a"}, "unknown message m_none"},
        {ChatAction::PinMessage{nul_id, "m", true}, "invalid channel id"},
        {ChatAction::SetAgentWork{"c_one", "m_none", work, "say"}, "unknown message m_none"},
        {ChatAction::RenameCategory{"cat_none", "x"}, "unknown category cat_none"},
        {ChatAction::SetCategoryCollapsed{"cat_none", true}, "unknown category cat_none"},
        {ChatAction::DeleteCategory{"cat_none"}, "unknown category cat_none"},
        {ChatAction::ReorderChannel{"c_none", true}, "unknown channel c_none"},
        {ChatAction::RenameChannel{"c_none", "x"}, "unknown channel c_none"},
        {ChatAction::ArchiveChannel{"c_none", true}, "unknown channel c_none"},
        {ChatAction::DeleteChannel{"../../etc/passwd"}, "invalid channel id"},
    };
    // One heads snapshot is taken for all rows, so any write by any row would show up.
    const auto heads = doc.heads();
    for (const auto& row : rows) {
        const ChatAction action{row.action};
        const ChatActionOutcome outcome = apply_chat_action_reporting(doc, action);
        EXPECT_EQ(outcome.refusal, std::optional<std::string>(row.reason)) << variant_name(action);
        EXPECT_FALSE(outcome.change) << variant_name(action);
        EXPECT_EQ(doc.heads(), heads) << variant_name(action);
        EXPECT_EQ(doc.pending_ops(), 0u) << variant_name(action);
    }
}

// These actions are well-formed, and their targets already hold the state they ask for. So the
// outcome carries neither a refusal nor a change. A ReorderChannel that cannot move, a LeaveCall
// for the absent u_b, and MarkRead 0 on unknown ids all count as valid here.
TEST(ApplyChatAction, ValidActionsThatChangeNothingAreNotRefused) {
    Document doc = small_workspace();
    apply(doc, send("c_one", "m", "same"));
    apply(doc, ChatAction::PinMessage{"c_one", "m", true});
    apply(doc, ChatAction::JoinCall{"c_voice", "u_a"});
    const std::vector<ChatAction::Variant> actions = {
        ChatAction::PinMessage{"c_one", "m", true},
        ChatAction::EditMessage{"c_one", "m", "same", 2},
        ChatAction::RemoveReaction{"c_one", "m", "+1", "u_a"},
        ChatAction::ReorderChannel{"c_one", true},
        ChatAction::ArchiveChannel{"c_one", false},
        ChatAction::MarkRead{"c_nowhere", "u_nobody", 0},
        ChatAction::JoinCall{"c_voice", "u_a"},
        ChatAction::LeaveCall{"c_voice", "u_b"},
    };
    const auto heads = doc.heads();
    for (const auto& variant : actions) {
        const ChatAction action{variant};
        const ChatActionOutcome outcome = apply_chat_action_reporting(doc, action);
        EXPECT_EQ(outcome.refusal, std::nullopt) << variant_name(action);
        EXPECT_FALSE(outcome.change) << variant_name(action);
    }
    EXPECT_EQ(doc.heads(), heads);
}

// The say text goes into a message only when its text is empty, but the work record is written to
// both messages. The messages are read in send order, so the empty one comes first.
TEST(ApplyChatAction, SetAgentWorkSayFillsOnlyAnEmptyText) {
    Document doc = small_workspace();
    apply(doc, send("c_one", "m_empty", ""));
    apply(doc, send("c_one", "m_full", "already"));
    const AgentWork work{{AgentWorkState::Done{"posted"}}, 7, std::nullopt, {}};
    apply(doc, ChatAction::SetAgentWork{"c_one", "m_empty", work, "said"});
    apply(doc, ChatAction::SetAgentWork{"c_one", "m_full", work, "said"});
    const auto messages = read_messages(doc, "c_one");
    EXPECT_EQ(messages[0].text, "said");
    EXPECT_EQ(messages[0].work, work);
    EXPECT_EQ(messages[1].text, "already");
    EXPECT_EQ(messages[1].work, work);
    EXPECT_FALSE(apply(doc, ChatAction::SetAgentWork{"c_one", "m_missing", work, "said"}));
}

}
}
