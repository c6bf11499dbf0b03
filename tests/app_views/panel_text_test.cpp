// The texts of the inbox, the people panel and the thread panel.
#include <gtest/gtest.h>

#include "app/views/panel_text.h"

namespace chat::views {
namespace {

// Names the channel after its id, so the expected texts in the tables can use the ids.
Channel text_channel(std::string id, std::string workspace, std::uint32_t unread = 0, bool archived = false) {
    Channel c;
    c.id = std::move(id);
    c.workspace_id = std::move(workspace);
    c.name = c.id;
    c.unread = unread;
    c.archived = archived;
    return c;
}

Channel voice_channel(std::string id, std::string workspace) {
    Channel c = text_channel(std::move(id), std::move(workspace));
    c.kind = ChannelKind::Voice;
    return c;
}

Person person(std::string id, std::string name, bool agent = false) {
    Person p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.agent = agent;
    return p;
}

// Flattens a group to its workspace name and channel ids so that whole results compare with a
// single EXPECT_EQ.
struct Grouped {
    std::string workspace;
    std::vector<std::string> channels;
    bool operator==(const Grouped&) const = default;
};

// inbox_groups hands out channel pointers; they are turned into ids at once, while the channels
// vector is still alive.
std::vector<Grouped> grouped(const std::vector<Workspace>& workspaces, const std::vector<Channel>& channels) {
    std::vector<Grouped> out;
    for (const InboxGroup& group : inbox_groups(workspaces, channels)) {
        Grouped g{group.workspace_name, {}};
        for (const Channel* channel : group.channels) g.channels.push_back(channel->id);
        out.push_back(g);
    }
    return out;
}

TEST(InboxGroups, OrderAndWhatIsLeftOut) {
    const std::vector<Workspace> workspaces{{"ws_z", "Zeta", "Z", 0, 0},
                                            {"ws_a", "alpha", "A", 0, 1},
                                            {"ws_b", "Beta", "B", 0, 2},
                                            {"ws_quiet", "Quiet", "Q", 0, 3}};
    struct Case {
        const char* name;
        std::vector<Channel> channels;
        std::vector<Grouped> expected;
    };
    // Groups sort by workspace name in byte order. Inside a group the channel with the most unread
    // comes first, and a stable order keeps c_1 before c_3 at 2 each. Voice and archived channels
    // never appear, and a workspace left with none of its channels has no group. Channels of an
    // unknown workspace are grouped under the fallback name, which sorts with the other names.
    const Case cases[] = {
        {"groups sort by name in byte order (upper case before lower case)",
         {text_channel("c_a", "ws_a"), text_channel("c_z", "ws_z"), text_channel("c_b", "ws_b")},
         {{"Beta", {"c_b"}}, {"Zeta", {"c_z"}}, {"alpha", {"c_a"}}}},
        {"most unread first; equal counts keep channel order",
         {text_channel("c_1", "ws_b", 2), text_channel("c_2", "ws_b", 5), text_channel("c_3", "ws_b", 2),
          text_channel("c_4", "ws_b", 0)},
         {{"Beta", {"c_2", "c_1", "c_3", "c_4"}}}},
        {"a workspace with only voice or archived channels has no group",
         {voice_channel("c_v", "ws_quiet"), text_channel("c_old", "ws_quiet", 3, true), text_channel("c_b", "ws_b")},
         {{"Beta", {"c_b"}}}},
        {"channels of a vanished workspace are grouped under the fallback name",
         {text_channel("c_lost", "ws_gone"), text_channel("c_b", "ws_b")},
         {{"Beta", {"c_b"}}, {"Orvo workspace", {"c_lost"}}}},
        {"no channels, no groups", {}, {}},
    };
    // The same four workspaces serve every case, so the differences come from the channels alone.
    for (const Case& c : cases) EXPECT_EQ(grouped(workspaces, c.channels), c.expected) << c.name;
}

TEST(InboxGroups, ChannelNodeLabels) {
    const std::vector<Workspace> workspaces{{"ws_a", "Acme", "A", 0, 0}};
    struct Case {
        Channel channel;
        bool inbox;
        std::string label;
    };
    // The unread part appears only when the count is above zero. The workspace part appears only
    // in the inbox, where it falls back to the fixed name for an unknown id. A voice channel takes
    // the speaker sign in place of "#".
    const Case cases[] = {
        {text_channel("general", "ws_a"), false, "# general"},
        {text_channel("general", "ws_a", 3), false, "# general, 3 unread"},
        {text_channel("general", "ws_a", 3), true, "# general, 3 unread, from Acme"},
        {text_channel("general", "ws_gone"), true, "# general, from Orvo workspace"},
        {voice_channel("lounge", "ws_a"), false, "🔊 lounge"},
    };
    for (const Case& c : cases) EXPECT_EQ(channel_node_label(c.channel, c.inbox, workspaces), c.label);
}

TEST(PeoplePanel, TitleSubtitleAndRowLabels) {
    const std::vector<Person> humans{person("u_me", "Mira"), person("u_a", "Ana")};
    const std::vector<Person> one{person("u_me", "Mira")};
    const std::vector<Person> with_agent{person("u_me", "Mira"), person("u_bot", "Scout", true)};
    const std::vector<Person> one_agent{person("u_bot", "Scout", true)};
    struct Case {
        const std::vector<Person>* people;
        std::string title, subtitle;
    };
    // A single agent among the people turns the title and the subtitle's noun into collaborators,
    // and the noun is singular for exactly one. The subtitle ends with the workspace name it is
    // given.
    const Case cases[] = {
        {&humans, "People", "2 people · Acme"},
        {&one, "People", "1 person · Acme"},
        {&with_agent, "Collaborators", "2 collaborators · Acme"},
        {&one_agent, "Collaborators", "1 collaborator · Acme"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(people_panel_title(*c.people), c.title);
        EXPECT_EQ(people_panel_subtitle(*c.people, "Acme"), c.subtitle);
    }

    struct LabelCase {
        Person person;
        std::string label;
    };
    // The local user's "(you)" wins over "(agent)" when both would apply.
    const LabelCase labels[] = {
        {person("u_me", "Mira"), "Mira (you)"},
        {person("u_me", "Mira", true), "Mira (you)"},  // the local user marked as an agent
        {person("u_bot", "Scout", true), "Scout (agent)"},
        {person("u_a", "Ana"), "Ana"},
    };
    for (const LabelCase& c : labels) EXPECT_EQ(person_row_label(c.person, "u_me"), c.label);
}

TEST(PeoplePanel, InVoiceLineNamesTheCallsChannel) {
    const std::vector<Channel> channels{voice_channel("c_huddle", "ws_a"), text_channel("c_general", "ws_a")};
    std::map<std::string, std::vector<VoiceParticipant>> calls;
    calls["c_huddle"] = {VoiceParticipant{.person_id = "u_a"}};
    calls["c_vanished"] = {VoiceParticipant{.person_id = "u_b"}};
    // The line names the call's channel through its name, which text_channel set to the id.
    EXPECT_EQ(person_voice_line(person("u_a", "Ana"), calls, channels), "🔊 In voice · c_huddle");
    // A call keyed by a channel id that is not in the list gives no line, even though the person
    // is in it.
    EXPECT_EQ(person_voice_line(person("u_b", "Ben"), calls, channels), std::nullopt);  // call of a gone channel
    EXPECT_EQ(person_voice_line(person("u_c", "Cy"), calls, channels), std::nullopt);
}

TEST(ThreadPanel, ReplyCountAndRepliesInPostingOrder) {
    // Only 1 takes the singular; 0 is plural like 2.
    const std::pair<std::size_t, std::string> counts[] = {{0, "0 replies"}, {1, "1 reply"}, {2, "2 replies"}};
    for (const auto& [n, label] : counts) EXPECT_EQ(reply_count_label(n), label);

    std::vector<Message> messages(5);
    const char* ids[] = {"m_root", "m_r1", "m_other", "m_r2", "m_elsewhere"};
    for (std::size_t i = 0; i < messages.size(); ++i) messages[i].id = ids[i];
    messages[1].parent = "m_root";
    messages[3].parent = "m_root";
    messages[4].parent = "m_other";
    std::vector<std::string> replies;
    // Only direct replies count, in the order of the messages vector; m_elsewhere replies to
    // m_other and is left out.
    for (const Message* m : thread_replies(messages, "m_root")) replies.push_back(m->id);
    EXPECT_EQ(replies, (std::vector<std::string>{"m_r1", "m_r2"}));
    // Asking for the thread of a reply that has no replies of its own gives an empty list.
    EXPECT_TRUE(thread_replies(messages, "m_r1").empty());

    // The compact label keeps one space before the count, where the reaction chip keeps two.
    EXPECT_EQ(compact_reaction_label(Reaction{"👍", {"u_a", "u_b"}}), "👍 2");
}

}  // namespace
}  // namespace chat::views
