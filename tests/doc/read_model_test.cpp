/*
 * Tests the functions that read records out of a raw document: workspaces, categories, channels,
 * people, messages with their reactions, mentions, history and attachments, voice participants,
 * drafts, and read and unread counts. Most tests build object shapes by hand with ensure_map, the
 * put helpers and the two helpers below, including shapes the writers never produce: scalars where
 * maps belong, plain strings where text objects belong, malformed JSON and out-of-range numbers.
 * The expected outcome for each shape is that the reader skips the item or falls back to a default
 * rather than failing. Read marks and drafts are written through apply, send and set_draft on
 * small_workspace instead.
 */
#include <gtest/gtest.h>

#include "doc/document_writes.h"
#include "doc_test_support.h"
#include "records/record_json.h"

namespace chat::test {
namespace {

// A raw message map appended to "messages"[channel], for shapes the writers never make.
ObjId raw_message(Document& doc, std::string_view channel, std::string_view id) {
    // Appends at the end of the channel's list, so messages come back in creation order, and sets
    // only "id" so each test adds exactly the keys it checks.
    const ObjId list = ensure_list(doc, ensure_map(doc, kRoot, "messages"), channel);
    const ObjId map = *doc.insert_object(list, doc.length(list), ObjType::Map);
    EXPECT_TRUE(doc.put(map, "id", Scalar::str(id)));
    return map;
}

void add_entry(Document& doc, ObjId message, std::string_view list_key,
               std::initializer_list<std::pair<const char*, Scalar>> fields) {
    // Each entry becomes a new map at the end of the list named by list_key, creating the list if
    // it is absent.
    const ObjId list = ensure_list(doc, message, list_key);
    const ObjId entry = *doc.insert_object(list, doc.length(list), ObjType::Map);
    for (const auto& [key, value] : fields) EXPECT_TRUE(doc.put(entry, key, value));
}

// Every reader, given keys and lists that are all missing, returns empty, zero or "" rather than
// throwing.
TEST(ReadModel, EmptyDocumentGivesEmptyResults) {
    const Document doc;
    EXPECT_TRUE(list_workspaces(doc).empty());
    EXPECT_TRUE(list_categories(doc).empty());
    EXPECT_TRUE(list_channels(doc).empty());
    EXPECT_TRUE(list_people(doc).empty());
    EXPECT_TRUE(read_messages(doc, "c").empty());
    EXPECT_TRUE(voice_participants(doc, "c").empty());
    EXPECT_EQ(draft_text(doc, "c"), "");
    EXPECT_EQ(top_level_count(doc, "c"), 0u);
    EXPECT_EQ(read_count(doc, "c", "u"), 0);
    EXPECT_EQ(unread_count(doc, "c", "u"), 0u);
    EXPECT_FALSE(is_seeded(doc));
}

TEST(ReadModel, ListsSortByOrderWithIdOrderOnTiesAndSkipNonMaps) {
    Document doc;
    const ObjId channels = ensure_map(doc, kRoot, "channels");
    // c_b and c_a tie on order 1, so id order puts c_a first; c_z at 0 precedes both, and -1 goes
    // in through put_i64.
    for (auto [id, order] : {std::pair{"c_b", 1}, {"c_a", 1}, {"c_z", 0}, {"c_high", -1}}) {
        const ObjId channel = ensure_map(doc, channels, id);
        put_i64(doc, channel, "order", order);
    }
    // A scalar among the channel maps is not a channel and must be left out.
    ASSERT_TRUE(doc.put(channels, "c_scalar", Scalar::str("not a channel")));
    std::vector<std::string> ids;
    for (const Channel& channel : list_channels(doc)) ids.push_back(channel.id);
    // -1 is stored as an integer whose low 32 bits read as 4294967295.
    EXPECT_EQ(ids, (std::vector<std::string>{"c_z", "c_a", "c_b", "c_high"}));
    // Since the order comes back unsigned, -1 sorts after every small positive order.
    EXPECT_EQ(list_channels(doc).back().order, 4294967295u);
}

TEST(ReadModel, ChannelKindAndPersonStatusWords) {
    Document doc;
    const ObjId channels = ensure_map(doc, kRoot, "channels");
    const ObjId users = ensure_map(doc, kRoot, "users");
    // Only the exact lowercase word "voice" gives a voice channel; "Voice", "text" and "" all fall
    // back to Text.
    const std::pair<const char*, ChannelKind> kinds[] = {
        {"voice", ChannelKind::Voice}, {"Voice", ChannelKind::Text}, {"text", ChannelKind::Text}, {"", ChannelKind::Text}};
    // Only the four known words map to their statuses; an unknown word and a missing key both read
    // as Online.
    const std::pair<const char*, PersonStatus> statuses[] = {{"online", PersonStatus::Online},
                                                             {"idle", PersonStatus::Idle},
                                                             {"dnd", PersonStatus::Dnd},
                                                             {"offline", PersonStatus::Offline},
                                                             {"Away", PersonStatus::Online},
                                                             {"", PersonStatus::Online}};
    // None of these has an order, so they tie and come back in id order, c0 to c3 and u0 to u5,
    // matching the array index.
    for (size_t i = 0; i < std::size(kinds); ++i) put_string(doc, ensure_map(doc, channels, "c" + std::to_string(i)), "kind", kinds[i].first);
    for (size_t i = 0; i < std::size(statuses); ++i) {
        const ObjId person = ensure_map(doc, users, "u" + std::to_string(i));
        // The empty entry writes no "status" key at all, testing the missing-key default.
        if (*statuses[i].first) put_string(doc, person, "status", statuses[i].first);
    }
    // Only u0 gets the flag, so u1 checks the default for a missing "agent" key.
    put_bool(doc, ensure_map(doc, users, "u0"), "agent", true);
    const auto channel_list = list_channels(doc);
    for (size_t i = 0; i < std::size(kinds); ++i) EXPECT_EQ(channel_list[i].kind, kinds[i].second) << kinds[i].first;
    const auto people = list_people(doc);
    for (size_t i = 0; i < std::size(statuses); ++i) EXPECT_EQ(people[i].status, statuses[i].second) << statuses[i].first;
    EXPECT_TRUE(people[0].agent);
    EXPECT_FALSE(people[1].agent);  // no "agent" key: a human
}

TEST(ReadModel, ReactionsGroupByEmojiDropDuplicatesAndSortByCountThenEmoji) {
    const std::string thumbs = "\xF0\x9F\x91\x8D", party = "\xF0\x9F\x8E\x89", zap = "\xE2\x9A\xA1";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> entries;
        std::vector<Reaction> expected;
    };
    // In the first case the second thumbs entry by "a" is a duplicate and the "" emoji is dropped,
    // leaving thumbs with two users ahead of party with one.
    const Case cases[] = {
        {"grouping, duplicates and empty emoji",
         {{thumbs, "a"}, {party, "b"}, {thumbs, "b"}, {thumbs, "a"}, {"", "c"}},
         {{thumbs, {"a", "b"}}, {party, {"b"}}}},
        // One user each: byte order of the emoji text (⚡ E2.. before 🎉 F0 9F 8E before 👍 F0 9F 91).
        {"ties in byte order", {{thumbs, "a"}, {zap, "b"}, {party, "c"}}, {{zap, {"b"}}, {party, {"c"}}, {thumbs, {"a"}}}},
        {"more users first", {{zap, "a"}, {party, "a"}, {party, "b"}}, {{party, {"a", "b"}}, {zap, {"a"}}}},
        {"none", {}, {}},
    };
    for (const Case& c : cases) {
        Document doc;
        const ObjId message = raw_message(doc, "c", "m");
        // Creates the list up front so the "none" case still has a list, just an empty one.
        ensure_list(doc, message, "reactions");
        for (const auto& [emoji, user] : c.entries)
            add_entry(doc, message, "reactions", {{"emoji", Scalar::str(emoji)}, {"user", Scalar::str(user)}});
        const ObjId list = *get_list(doc, message, "reactions");
        // A scalar at the head of the list is not a reaction entry and must not disturb the
        // grouping.
        ASSERT_TRUE(doc.insert(list, 0, Scalar::str("not an entry")));
        EXPECT_EQ(read_messages(doc, "c").at(0).reactions, c.expected) << c.name;
    }
}

TEST(ReadModel, MessageFieldsAndTheirOddShapes) {
    Document doc;
    const ObjId m = raw_message(doc, "c", "m1");
    put_string(doc, m, "author", "u_a");
    // An unsigned timestamp still reads back as the same ts.
    ASSERT_TRUE(doc.put(m, "ts", Scalar::uint64(1700000000)));
    // An empty parent string reads as no parent.
    put_string(doc, m, "parent", "");
    // A plain string under "text" reads as "", since only text objects are read as message text.
    ASSERT_TRUE(doc.put(m, "text", Scalar::str("plain string, not a text object")));
    // A mention with an empty user is dropped; the next one's start of -5 reads back as 0.
    add_entry(doc, m, "mentions", {{"user", Scalar::str("")}, {"start", Scalar::int64(1)}});
    add_entry(doc, m, "mentions", {{"user", Scalar::str("u_b")}, {"start", Scalar::int64(-5)}, {"len", Scalar::int64(3)},
                                   {"agent", Scalar::boolean(true)}});
    add_entry(doc, m, "history", {{"ts", Scalar::int64(5)}, {"text", Scalar::str("first")}});
    // A reference that does not parse as JSON reads as no reference.
    put_string(doc, m, "reference", "{not json");
    const ObjId att = ensure_map(doc, m, "attachment");
    put_string(doc, att, "kind", "image");
    put_string(doc, att, "blob", "");
    put_string(doc, att, "path", "orvo-demo://call-grid");
    put_i64(doc, att, "w", 0x100000280);  // low 32 bits: 640
    put_i64(doc, att, "h", 360);

    const ObjId reply = raw_message(doc, "c", "m2");
    put_string(doc, reply, "parent", "m1");
    put_string(doc, reply, "reference", to_json_text(ResourceRef{"chat.message", "m1", "first", std::nullopt}));
    put_bool(doc, reply, "pinned", true);
    const ObjId other = ensure_map(doc, reply, "attachment");
    // An attachment kind the reader does not know leaves the message with no attachment.
    put_string(doc, other, "kind", "gif");

    const auto messages = read_messages(doc, "c");
    ASSERT_EQ(messages.size(), 2u);
    const Message& first = messages[0];
    EXPECT_EQ(first.channel_id, "c");
    EXPECT_EQ(first.ts, 1700000000);
    EXPECT_FALSE(first.parent);
    EXPECT_EQ(first.text, "");
    ASSERT_EQ(first.mentions.size(), 1u);
    EXPECT_EQ(first.mentions[0], (Mention{"u_b", 0, 3, true}));
    EXPECT_EQ(first.history, (std::vector<HistoryEntry>{{5, "first"}}));
    EXPECT_FALSE(first.reference);
    ASSERT_TRUE(first.attachment);
    EXPECT_EQ(*first.attachment, (Attachment{Attachment::Image{"", "orvo-demo://call-grid", 640, 360}}));
    EXPECT_FALSE(first.pinned);

    const Message& second = messages[1];
    EXPECT_EQ(second.parent, "m1");
    EXPECT_EQ(second.reference->id, "m1");
    EXPECT_TRUE(second.pinned);
    EXPECT_FALSE(second.attachment);
    // Only m1 counts as top-level, because m2 names it as parent.
    EXPECT_EQ(top_level_count(doc, "c"), 1u);
}

TEST(ReadModel, NonMapListElementsAreSkipped) {
    Document doc;
    raw_message(doc, "c", "m1");
    const ObjId list = *get_list(doc, *get_map(doc, kRoot, "messages"), "c");
    // An integer and a list are inserted ahead of the message, and both reader and top-level count
    // must skip them.
    ASSERT_TRUE(doc.insert(list, 0, Scalar::int64(3)));
    ASSERT_TRUE(doc.insert_object(list, 0, ObjType::List));
    EXPECT_EQ(ids_of(read_messages(doc, "c")), (std::vector<std::string>{"m1"}));
    EXPECT_EQ(top_level_count(doc, "c"), 1u);
}

TEST(ReadModel, UnreadCountFollowsTheReadMark) {
    Document doc = small_workspace();
    for (const char* id : {"m1", "m2", "m3"}) apply(doc, send("c_one", id));
    apply(doc, send("c_one", "r1", "reply", "m1"));
    struct Case {
        std::int64_t mark;
        std::uint32_t unread;
    };
    // With three top-level messages and one reply, unread is 3 minus the mark, floored at zero:
    // mark 2 gives 1, mark 9 gives 0, mark -2 gives 3 - (-2) = 5; the reply never counts.
    for (const Case c : {Case{0, 3}, Case{2, 1}, Case{3, 0}, Case{9, 0}, Case{-2, 5}}) {
        apply(doc, ChatAction::MarkRead{"c_one", "u_me", c.mark});
        EXPECT_EQ(read_count(doc, "c_one", "u_me"), c.mark);
        EXPECT_EQ(unread_count(doc, "c_one", "u_me"), c.unread) << c.mark;
    }
}

// Talking participants come first, then each group is in id order, so u_b and u_d precede u_a and
// u_c; the scalar under the call is skipped.
TEST(ReadModel, VoiceParticipantsTalkingFirstThenById) {
    Document doc;
    const ObjId call = ensure_map(doc, ensure_map(doc, kRoot, "voice"), "c_v");
    // A participant map with no keys still lists the person, with every flag false and no ticket.
    ensure_map(doc, call, "u_c");  // no keys at all: present, every flag false
    put_bool(doc, ensure_map(doc, call, "u_b"), "talking", true);
    const ObjId a = ensure_map(doc, call, "u_a");
    put_string(doc, a, "ticket", "");
    const ObjId d = ensure_map(doc, call, "u_d");
    put_bool(doc, d, "talking", true);
    put_string(doc, d, "ticket", "sim://local");
    ASSERT_TRUE(doc.put(call, "u_scalar", Scalar::boolean(true)));

    const auto participants = voice_participants(doc, "c_v");
    std::vector<std::string> ids;
    for (const auto& p : participants) ids.push_back(p.person_id);
    EXPECT_EQ(ids, (std::vector<std::string>{"u_b", "u_d", "u_a", "u_c"}));
    EXPECT_EQ(participants[1].ticket, "sim://local");
    EXPECT_FALSE(participants[2].ticket);  // "" is no ticket
    EXPECT_EQ(participants[3], (VoiceParticipant{"u_c", std::nullopt, false, false, false, false, false}));
}

// Draft text is read only from text objects; a plain string under "drafts" reads as "".
TEST(ReadModel, DraftsReadTextObjectsOnly) {
    Document doc;
    set_draft(doc, "c_one", "half a thought");
    set_draft(doc, thread_draft_key("c_one", "m_root"), "reply");
    ASSERT_TRUE(doc.put(ensure_map(doc, kRoot, "drafts"), "c_plain", Scalar::str("plain")));
    EXPECT_EQ(draft_text(doc, "c_one"), "half a thought");
    // The thread draft written under thread_draft_key is found through this literal key.
    EXPECT_EQ(draft_text(doc, "c_one::t::m_root"), "reply");
    EXPECT_EQ(draft_text(doc, "c_plain"), "");
}

}
}
