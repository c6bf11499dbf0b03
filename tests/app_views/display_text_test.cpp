/*
 * Checks the text helpers for people, unread counts, the online line, channel headers, the empty
 * conversation, reaction chips, status tones and the tray tile limit. Most tests hold a table of
 * inputs and expected texts and run each row through one helper, naming the row in the failure
 * message. The local user is passed in as an id and compared with the people's ids.
 */
#include "app/views/display_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace chat::views {
namespace {

// Builds a person who is online and not an agent unless told otherwise, so each table row names
// only what it tests.
Person person(std::string id, std::string name, PersonStatus status = PersonStatus::Online, bool agent = false) {
    Person p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.status = status;
    p.agent = agent;
    return p;
}

TEST(DisplayText, DisplayNames) {
    std::vector<Person> people = {person("u_me", "Me Myself"), person("u_ada", "Ada")};
    // An author id equal to the local user's id is shown as "You", whatever that person's stored
    // name is.
    EXPECT_EQ(display_name("u_me", "u_me", people), "You");
    EXPECT_EQ(display_name("u_ada", "u_me", people), "Ada");
    // An id missing from the people list falls back to "Someone" with the raw id in brackets.
    EXPECT_EQ(display_name("u_gone", "u_me", people), "Someone (u_gone)");
    // Without a local user nobody is "You", not even an empty author id.
    EXPECT_EQ(display_name("", "", people), "Someone ()");
}

TEST(DisplayText, UnreadBadge) {
    // Zero gives no badge, counts up to 99 are shown as they are, and anything from 100 up, even
    // near the top of the 32-bit range, reads "99+".
    const std::pair<std::uint32_t, std::optional<std::string>> cases[] = {
        {0, std::nullopt}, {1, "1"}, {99, "99"}, {100, "99+"}, {4000000000u, "99+"}};
    for (const auto& [count, badge] : cases) EXPECT_EQ(unread_badge(count), badge) << count;
}

TEST(DisplayText, TotalUnreadWrapsAt32Bits) {
    std::vector<Channel> channels(3);
    channels[0].unread = 4;
    channels[1].unread = 0xFFFFFFFFu;
    channels[2].unread = 3;
    // The sum is kept in 32 bits: 4 + 0xFFFFFFFF wraps to 3, and adding 3 gives 6.
    EXPECT_EQ(total_unread(channels), 6u);
    EXPECT_EQ(total_unread({}), 0u);
}

TEST(DisplayText, OnlineLine) {
    struct Case {
        const char* name;
        std::vector<Person> people;
        std::optional<std::string> line;
    };
    // Only Online counts, the local user included. A single agent among the people switches the
    // wording to collaborators, and the noun is singular only for 1. Without the local user among
    // the people there is no line.
    const Case cases[] = {
        {"one person online", {person("u_me", "Me"), person("u_b", "B", PersonStatus::Offline)}, "1 person online"},
        {"agent among the people, one online",
         {person("u_me", "Me"), person("u_bot", "Bot", PersonStatus::Idle, true)},
         "1 collaborator online"},
        {"several with an agent",
         {person("u_me", "Me"), person("u_bot", "Bot", PersonStatus::Online, true)},
         "2 collaborators online"},
        {"idle, dnd and offline are not counted",
         {person("u_me", "Me", PersonStatus::Dnd), person("u_b", "B", PersonStatus::Idle),
          person("u_c", "C", PersonStatus::Offline)},
         "0 people online"},
        {"local user not among the people", {person("u_b", "B")}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(online_line(c.people, "u_me"), c.line) << c.name;
}

TEST(DisplayText, ChannelHeader) {
    std::vector<Workspace> workspaces(1);
    workspaces[0].id = "ws_acme";
    workspaces[0].name = "Acme";
    Channel channel;
    channel.workspace_id = "ws_acme";
    channel.name = "general";
    EXPECT_EQ(channel_title(channel), "#general");
    // Without a topic the subtitle reads "From" and the workspace name; with a topic it joins the
    // name and the topic with " · ".
    EXPECT_EQ(channel_subtitle(channel, workspaces), "From Acme");
    channel.topic = "Launch week";
    EXPECT_EQ(channel_subtitle(channel, workspaces), "Acme · Launch week");
    // A workspace id that matches no workspace falls back to a fixed workspace name instead of
    // failing.
    channel.workspace_id = "ws_gone";
    EXPECT_EQ(channel_subtitle(channel, workspaces), "Orvo workspace · Launch week");
    channel.kind = ChannelKind::Voice;
    // A voice channel takes the speaker sign instead of "#" before its name.
    EXPECT_EQ(channel_title(channel), "🔊general");
}

TEST(DisplayText, EmptyConversationDependsOnWriting) {
    EXPECT_EQ(empty_conversation_text("ideas", true), "This is the start of #ideas. Write the first message to begin.");
    EXPECT_EQ(empty_conversation_text("ideas", false), "There are no messages in #ideas yet.");
}

TEST(DisplayText, ReactionChipAndStatusTone) {
    Reaction reaction{"🎉", {"u_a", "u_b"}};
    // The chip puts two spaces between the emoji and the number of users who reacted.
    EXPECT_EQ(reaction_chip_label(reaction), "🎉  2");
    EXPECT_EQ(status_tone("Attachment import failed: file is unavailable"), StatusTone::Error);
    EXPECT_EQ(status_tone("Attachment picker cancelled"), StatusTone::Warning);
    EXPECT_EQ(status_tone("Attachment shared"), StatusTone::Info);
}

TEST(DisplayText, TrayTileLimitByTextScale) {
    // Pairs on each side of a step pin the boundaries: 1.15 still allows 6 tiles and 1.16 gives 4,
    // while 1.5 allows 4 and 1.51 gives 2.
    const std::pair<double, std::size_t> cases[] = {{1.0, 6}, {1.15, 6}, {1.16, 4}, {1.5, 4}, {1.51, 2}, {3, 2}};
    for (const auto& [scale, limit] : cases) EXPECT_EQ(tray_tile_limit(scale), limit) << scale;
}

}  // namespace
}  // namespace chat::views
