/*
 * Tests seed_starter, which builds a one-workspace document around the given local person, and
 * seed_demo, which writes a fixed demonstration data set. Each writes everything in a single
 * change and does nothing when the document already carries the root "seeded" flag. Results are
 * checked through the same read functions the application uses, while heads and change counts show
 * that refused seeds and repeated identity updates write nothing.
 */
#include <gtest/gtest.h>

#include "doc/document_writes.h"
#include "doc/seeds.h"
#include "doc_test_support.h"

namespace chat::test {
namespace {

TEST(Seeds, StarterWorkspaceAroundTheLocalPerson) {
    Document doc;
    // seed_starter on an empty document returns true and writes its data.
    EXPECT_TRUE(seed_starter(doc, "u_0123456789abcdef", "Jane Doe", "JD"));
    EXPECT_EQ(change_count(doc), 1u);  // one change
    EXPECT_TRUE(is_seeded(doc));
    EXPECT_EQ(list_workspaces(doc), (std::vector<Workspace>{{"ws_home", "My Workspace", "MW", 0, 0}}));
    EXPECT_EQ(list_categories(doc), (std::vector<Category>{{"cat_home_text", "ws_home", "Channels", 0, false},
                                                           {"cat_home_voice", "ws_home", "Voice", 1, false}}));
    const auto channels = list_channels(doc);
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels[0], (Channel{"c_general", "ws_home", "cat_home_text", "general", "", ChannelKind::Text, 0, false, 0}));
    EXPECT_EQ(channels[1], (Channel{"c_lounge", "ws_home", "cat_home_voice", "Lounge", "", ChannelKind::Voice, 0, false, 0}));
    // The voice channel gets an entry in the root "voice" map, so its call exists from the start
    // with no participants.
    EXPECT_TRUE(get_map(doc, *get_map(doc, kRoot, "voice"), "c_lounge"));
    EXPECT_EQ(list_people(doc), (std::vector<Person>{{"u_0123456789abcdef", "Jane Doe", "JD", 0, PersonStatus::Online, false}}));
}

TEST(Seeds, ASeededDocumentIsNeverSeededAgain) {
    Document doc;
    // Only the flag is written by hand, with no workspace, to show both seeds refuse on the flag
    // alone.
    ASSERT_TRUE(doc.put(kRoot, "seeded", Scalar::boolean(true)));
    doc.commit();
    const auto heads = doc.heads();
    EXPECT_FALSE(seed_starter(doc, "u_me", "You", "YO"));
    EXPECT_FALSE(seed_demo(doc));
    EXPECT_EQ(doc.heads(), heads);
    EXPECT_TRUE(list_workspaces(doc).empty());

    Document starter;
    seed_starter(starter, "u_me", "You", "YO");
    // A starter-seeded document already carries the flag, so seed_demo returns false and adds
    // nothing.
    EXPECT_FALSE(seed_demo(starter));
    EXPECT_EQ(list_workspaces(starter).size(), 1u);  // live runs never get demonstration data
}

TEST(Seeds, LiveUpdateWritesNothingWhenTheIdentityIsUnchanged) {
    Document doc;
    const PersonFields me{"u_me", "You", "YO", 0, PersonStatus::Online};
    // What the application's update does every frame.
    auto update = [&] {
        seed_starter(doc, me.id, me.name, me.initials);
        if (upsert_person(doc, me)) doc.commit();
    };
    update();
    const auto heads = doc.heads();
    update();
    EXPECT_EQ(doc.heads(), heads);
}

TEST(Seeds, DemoDataSet) {
    Document doc;
    EXPECT_TRUE(seed_demo(doc));
    EXPECT_EQ(change_count(doc), 1u);

    const auto people = list_people(doc);
    ASSERT_EQ(people.size(), 6u);
    EXPECT_EQ(people[5], (Person{"u_tomas", "Tomas Reed", "TR", 2, PersonStatus::Idle, false}));
    EXPECT_EQ(people[2], (Person{"u_me", "You", "YO", 0, PersonStatus::Online, false}));
    const auto workspaces = list_workspaces(doc);
    ASSERT_EQ(workspaces.size(), 3u);
    EXPECT_EQ(workspaces[2], (Workspace{"ws_jam", "Weekend Jam", "WJ", 3, 2}));
    EXPECT_EQ(list_categories(doc).size(), 5u);
    const auto channels = list_channels(doc);
    EXPECT_EQ(channels.size(), 13u);
    // Only c_fssync's topic length is checked.
    for (const Channel& channel : channels)
        if (channel.id == "c_fssync") EXPECT_EQ(channel.topic.size(), 27u);

    const auto crit = read_messages(doc, "c_crit");
    ASSERT_EQ(crit.size(), 11u);
    const auto ids = ids_of(crit);
    EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 8),
              (std::vector<std::string>{"m_open", "m_concept", "m_me1", "m_tomas", "m_owen", "m_clip", "m_greta", "m_me2"}));
    // Byte lengths of the texts at the listed message indices, not counts of characters.
    const std::pair<size_t, size_t> lengths[] = {{0, 116}, {1, 115}, {2, 112}, {3, 105}, {6, 149}};
    for (auto [index, bytes] : lengths) EXPECT_EQ(crit[index].text.size(), bytes) << crit[index].id;
    // The last three messages are replies to m_concept whose ids are 34 bytes long and start with
    // "m_".
    for (size_t i = 8; i < 11; ++i) {
        EXPECT_EQ(crit[i].parent, "m_concept");
        EXPECT_EQ(crit[i].id.size(), 34u);
        EXPECT_EQ(crit[i].id.substr(0, 2), "m_");
    }
    EXPECT_EQ(crit[9].reactions, (std::vector<Reaction>{{"\xF0\x9F\x91\x8D", {"u_me"}}}));

    const Message& concept_frame = crit[1];
    ASSERT_EQ(concept_frame.reactions.size(), 2u);
    EXPECT_EQ(concept_frame.reactions[0].emoji, "\xE2\x9D\xA4\xEF\xB8\x8F");
    EXPECT_EQ(concept_frame.reactions[0].users.size(), 3u);
    EXPECT_EQ(concept_frame.reactions[1].emoji, "\xF0\x9F\x94\xA5");
    EXPECT_EQ(concept_frame.attachment,
              (Attachment{Attachment::Image{"call-overlay-v3.png", "orvo-demo://call-grid", 640, 360}}));
    // std::get throws if this attachment is not a File.
    const auto& notes = std::get<Attachment::File>(crit[4].attachment->value);
    EXPECT_EQ(notes.name.size(), 16u);
    EXPECT_EQ(notes.size, 18944u);
    // The blob is "demo:" followed by the file name with its last extension removed.
    EXPECT_EQ(notes.blob, "demo:" + notes.name.substr(0, notes.name.rfind('.')));

    const Message& greta = crit[6];
    EXPECT_TRUE(greta.edited);
    ASSERT_EQ(greta.history.size(), 1u);
    EXPECT_EQ(greta.history[0].ts, 1782475020);  // 11:57
    EXPECT_EQ(crit[7].ts, 1782475320);           // 12:02
    for (const Message& message : crit) {
        EXPECT_FALSE(message.pinned);
        EXPECT_TRUE(message.mentions.empty());
        EXPECT_FALSE(message.work);
    }

    const auto general = read_messages(doc, "c_general");
    ASSERT_EQ(general.size(), 1u);
    EXPECT_EQ(general[0].text.size(), 136u);
    EXPECT_EQ(general[0].ts, 1782464400);
    EXPECT_EQ(general[0].reactions[0].users, (std::vector<std::string>{"u_me", "u_nadia", "u_tomas"}));

    const auto call = voice_participants(doc, "c_huddle");
    ASSERT_EQ(call.size(), 3u);
    // Talking participants come first, then by id, which is why the first one leads and the other
    // two follow in id order.
    EXPECT_EQ(call[0], (VoiceParticipant{"u_nadia", std::nullopt, true, false, false, false, false}));
    EXPECT_EQ(call[1], (VoiceParticipant{"u_greta", std::nullopt, false, false, false, true, false}));
    EXPECT_EQ(call[2], (VoiceParticipant{"u_tomas", std::nullopt, false, true, false, false, false}));
}

}
}
