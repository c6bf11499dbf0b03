/*
 * Pure text rules for the inbox, the people panel and the thread panel, computed from read-model
 * records. Workspace names resolve by a linear search that falls back to a fixed string, which the
 * inbox groups and the channel labels share. inbox_groups returns pointers into the caller's
 * channel vector, so that vector must outlive the groups and must not reallocate. The other
 * functions scan their inputs and keep input order.
 */
#include "app/views/panel_text.h"

#include <algorithm>

#include <orvo_ui/avatar.h>

namespace chat::views {

namespace {

constexpr const char* kUnknownWorkspace = "Orvo workspace";

}  // namespace

// When ids repeat, the first matching workspace wins.
std::string workspace_name_or_default(const std::vector<Workspace>& workspaces, std::string_view id) {
    for (const Workspace& workspace : workspaces)
        if (workspace.id == id) return workspace.name;
    return kUnknownWorkspace;
}

// Groups are found by a linear search on workspace id and keep first-seen order until the final
// sort. Channels sort by unread, descending and stable. Example: a(0), b(3), c(3) become b, c, a.
// Groups then sort by std::string <, which is byte order.
std::vector<InboxGroup> inbox_groups(const std::vector<Workspace>& workspaces, const std::vector<Channel>& channels) {
    std::vector<InboxGroup> groups;
    for (const Channel& channel : channels) {
        if (channel.kind != ChannelKind::Text || channel.archived) continue;
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const InboxGroup& g) { return g.workspace_id == channel.workspace_id; });
        if (group == groups.end()) {
            // The workspace name is resolved once, when its group is created.
            groups.push_back({channel.workspace_id, workspace_name_or_default(workspaces, channel.workspace_id), {}});
            // Taken after push_back, since growing `groups` can move the elements.
            group = std::prev(groups.end());
        }
        group->channels.push_back(&channel);
    }
    for (InboxGroup& group : groups)
        std::stable_sort(group.channels.begin(), group.channels.end(),
                         [](const Channel* a, const Channel* b) { return a->unread > b->unread; });
    std::stable_sort(groups.begin(), groups.end(),
                     [](const InboxGroup& a, const InboxGroup& b) { return a.workspace_name < b.workspace_name; });
    return groups;
}

std::string workspace_initials(std::string_view name) {
    // An empty result from the avatar helper becomes "?".
    std::string initials = orvo_ui::Avatar::initials_for_name(std::string(name));
    return initials.empty() ? "?" : initials;
}

std::string channel_node_label(const Channel& channel, bool inbox, const std::vector<Workspace>& workspaces) {
    // Voice channels get the speaker prefix, and every other kind gets "# ".
    std::string label = (channel.kind == ChannelKind::Voice ? "🔊 " : "# ") + channel.name;
    if (channel.unread > 0) label += ", " + std::to_string(channel.unread) + " unread";
    if (inbox) label += ", from " + workspace_name_or_default(workspaces, channel.workspace_id);
    return label;
}

bool any_agent(const std::vector<Person>& people) {
    return std::any_of(people.begin(), people.end(), [](const Person& p) { return p.agent; });
}

std::string people_noun(std::size_t count, bool agents) {
    if (agents) return count == 1 ? "collaborator" : "collaborators";
    return count == 1 ? "person" : "people";
}

std::string people_panel_title(const std::vector<Person>& people) {
    return any_agent(people) ? "Collaborators" : "People";
}

std::string people_panel_subtitle(const std::vector<Person>& people, std::string_view workspace_name) {
    return std::to_string(people.size()) + " " + people_noun(people.size(), any_agent(people)) + " · " +
           std::string(workspace_name);
}

std::string person_row_label(const Person& person, std::string_view local_user) {
    if (person.id == local_user) return person.name + " (you)";
    if (person.agent) return person.name + " (agent)";
    return person.name;
}

std::optional<std::string> person_voice_line(const Person& person,
                                             const std::map<std::string, std::vector<VoiceParticipant>>& calls,
                                             const std::vector<Channel>& channels) {
    // Walks the calls in std::map key order, so a person in several calls gets the first channel
    // id in sorted order that also appears in `channels`. A call whose channel is missing from
    // that list is skipped, and the search continues.
    for (const auto& [channel_id, participants] : calls) {
        bool present = std::any_of(participants.begin(), participants.end(),
                                   [&](const VoiceParticipant& p) { return p.person_id == person.id; });
        if (!present) continue;
        for (const Channel& channel : channels)
            if (channel.id == channel_id) return "🔊 In voice · " + channel.name;
    }
    return std::nullopt;
}

std::string reply_count_label(std::size_t replies) {
    // Produces the same wording as ThreadSummary::count_label.
    return std::to_string(replies) + (replies == 1 ? " reply" : " replies");
}

std::vector<const Message*> thread_replies(const std::vector<Message>& messages, std::string_view root) {
    std::vector<const Message*> replies;
    // Only direct replies match, compared by parent id, and they keep posting order.
    for (const Message& message : messages)
        if (message.parent && *message.parent == root) replies.push_back(&message);
    return replies;
}

std::string compact_reaction_label(const Reaction& reaction) {
    // The count is the number of users in the reaction.
    return reaction.emoji + " " + std::to_string(reaction.users.size());
}

}  // namespace chat::views
