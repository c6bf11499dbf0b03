#pragma once

// The texts of the inbox, the thread panel and the people panel, derived from the read model.
// Pure functions, so the rules are testable without painting.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doc/read_model_records.h"

namespace chat::views {

// One workspace's conversations in the inbox.
struct InboxGroup {
    std::string workspace_id;
    std::string workspace_name;  // "Orvo workspace" when the workspace is gone
    std::vector<const Channel*> channels;
};

// The inbox: per workspace its text channels that are not archived, most unread first (equal
// counts keep channel order); workspaces without such channels are left out; groups sorted by
// workspace name in byte order (equal names keep first-seen order). Pointers point into
// `channels`.
std::vector<InboxGroup> inbox_groups(const std::vector<Workspace>& workspaces, const std::vector<Channel>& channels);

// The name of workspace `id`, or "Orvo workspace" when it is not in the list.
std::string workspace_name_or_default(const std::vector<Workspace>& workspaces, std::string_view id);

// Up to two initials of a workspace name ("Acme Design" → "AD"), "?" for an empty name.
std::string workspace_initials(std::string_view name);

// Accessibility label of a channel row: "# name" / "🔊 name", then ", {n} unread" when above 0,
// then in inbox mode ", from {workspace}" ("Orvo workspace" when it is gone).
std::string channel_node_label(const Channel& channel, bool inbox, const std::vector<Workspace>& workspaces);

// "person"/"people", or "collaborator"/"collaborators" when any person is an agent.
std::string people_noun(std::size_t count, bool any_agent);
bool any_agent(const std::vector<Person>& people);

// People panel header: "People" or "Collaborators"; "{n} {noun} · {workspace}".
std::string people_panel_title(const std::vector<Person>& people);
std::string people_panel_subtitle(const std::vector<Person>& people, std::string_view workspace_name);

// A person's row label: "{name} (you)" for the local user (even when also an agent),
// "{name} (agent)" for an agent, else the name.
std::string person_row_label(const Person& person, std::string_view local_user);

// "🔊 In voice · {channel}" when the person takes part in a call; `calls` maps voice channel ids
// to their participants.
std::optional<std::string> person_voice_line(const Person& person,
                                             const std::map<std::string, std::vector<VoiceParticipant>>& calls,
                                             const std::vector<Channel>& channels);

// Thread panel: "{n} reply" / "{n} replies"; a root's replies in posting order.
std::string reply_count_label(std::size_t replies);
std::vector<const Message*> thread_replies(const std::vector<Message>& messages, std::string_view root);

// "{emoji} {count}" of a reaction in the compact message form.
std::string compact_reaction_label(const Reaction& reaction);

}  // namespace chat::views
