/*
 * Formats model records into the labels the views draw and picks small display values from them.
 * Each function works only on its arguments and keeps no state. Person lookups return the first
 * match, while in channel_subtitle the last matching workspace wins.
 */
#include "app/views/display_text.h"

#include <algorithm>

namespace chat::views {

// A linear scan returning the first person with the id, or nullptr.
const Person* find_person(const std::vector<Person>& people, std::string_view person_id) {
    for (const Person& person : people)
        if (person.id == person_id) return &person;
    return nullptr;
}

std::string display_name(std::string_view person_id, std::string_view local_user, const std::vector<Person>& people) {
    // The local user becomes "You" only when a local id is set, so an empty author id never
    // matches an empty local id.
    if (!local_user.empty() && person_id == local_user) return "You";
    if (const Person* person = find_person(people, person_id)) return person->name;
    // An unknown id is shown raw inside the fallback label.
    return "Someone (" + std::string(person_id) + ")";
}

std::uint32_t total_unread(const std::vector<Channel>& channels) {
    std::uint32_t sum = 0;
    for (const Channel& channel : channels) sum += channel.unread;
    return sum;
}

std::optional<std::string> unread_badge(std::uint32_t count) {
    if (count == 0) return std::nullopt;
    // Zero gives no badge and anything over 99 shows "99+".
    if (count > 99) return "99+";
    return std::to_string(count);
}

std::optional<std::string> online_line(const std::vector<Person>& people, std::string_view local_user) {
    // No line unless the local user is among the people.
    if (!find_person(people, local_user)) return std::nullopt;
    std::size_t online = 0;
    bool any_agent = false;
    for (const Person& person : people) {
        if (person.status == PersonStatus::Online) ++online;
        any_agent = any_agent || person.agent;
    }
    // If any person is an agent, "collaborator" replaces "person". For example, one online person
    // and no agents gives "1 person online".
    const char* noun = any_agent ? (online == 1 ? "collaborator" : "collaborators") : (online == 1 ? "person" : "people");
    return std::to_string(online) + " " + noun + " online";
}

std::string channel_subtitle(const Channel& channel, const std::vector<Workspace>& workspaces) {
    // This default stays when no workspace id matches.
    std::string workspace = "Orvo workspace";
    for (const Workspace& w : workspaces)
        if (w.id == channel.workspace_id) workspace = w.name;
    if (!channel.topic.empty()) return workspace + " · " + channel.topic;
    return "From " + workspace;
}

std::string channel_title(const Channel& channel) {
    return (channel.kind == ChannelKind::Voice ? "🔊" : "#") + channel.name;
}

std::string empty_conversation_text(std::string_view channel_name, bool can_write) {
    std::string name = "#" + std::string(channel_name);
    if (can_write) return "This is the start of " + name + ". Write the first message to begin.";
    return "There are no messages in " + name + " yet.";
}

std::string reaction_chip_label(const Reaction& reaction) {
    return reaction.emoji + "  " + std::to_string(reaction.users.size());
}

StatusTone status_tone(std::string_view status) {
    // "failed" is checked first, so a status containing both words is an error. The match is
    // case-sensitive.
    if (status.find("failed") != std::string_view::npos) return StatusTone::Error;
    if (status.find("cancelled") != std::string_view::npos) return StatusTone::Warning;
    return StatusTone::Info;
}

std::size_t tray_tile_limit(double text_scale) {
    // For example, scale 1.2 gives 4 tiles and 1.6 gives 2.
    if (text_scale <= 1.15) return 6;
    if (text_scale <= 1.5) return 4;
    return 2;
}

std::string upper_case(std::string_view text) {
    std::string out(text);
    // Only ASCII lowercase letters change; every other byte, including multi-byte UTF-8, is kept.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
    return out;
}

}  // namespace chat::views
