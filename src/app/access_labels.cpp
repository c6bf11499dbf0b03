#include "app/access_labels.h"

#include <algorithm>
#include <filesystem>

#include "app/chat_app.h"
#include "app/overload.h"

namespace chat {

using orvo_ui::AccessNode;
using orvo_ui::AccessRole;

namespace {

std::string unread_suffix(std::uint64_t unread) {
    if (unread == 0) return {};
    return ", " + std::to_string(unread) + " unread";
}

std::string file_name_of(const std::string& path) {
    std::string name = std::filesystem::path(path).filename().string();
    return name.empty() ? path : name;
}

}  // namespace

std::string channel_title(const Channel& channel) {
    return (channel.kind == ChannelKind::Voice ? "🔊 " : "# ") + channel.name;
}

RegionNamer::RegionNamer(const ChatApp& app)
    : RegionNamer(app.model(), app.state().nav, app.state().call.local, app.local_user().user_id,
                  app.state().input.composer.rect(), app.state().input.reply.rect()) {}

RegionNamer::RegionNamer(const ReadModelSnapshot& model, const Navigation& nav, const LocalCall& call,
                         std::string local_user, orvo_ui::Rect composer_rect, orvo_ui::Rect reply_rect)
    : m_model(model),
      m_nav(nav),
      m_call(call),
      m_local_user(std::move(local_user)),
      m_composer_rect(composer_rect),
      m_reply_rect(reply_rect) {
    index();
}

void RegionNamer::index() {
    // The first record wins, as a front-to-back search would find it.
    for (const Channel& channel : m_model.channels) {
        m_channels.try_emplace(channel.id, &channel);
        m_total_unread += channel.unread;
    }
    for (const Category& category : m_model.categories) m_categories.try_emplace(category.id, &category);
    for (const Workspace& workspace : m_model.workspaces) m_workspaces.try_emplace(workspace.id, &workspace);
    for (const Person& person : m_model.people) m_people.try_emplace(person.id, &person);
    for (const Message& message : m_model.messages) m_messages.try_emplace(message.id, &message);
}

template <typename Map>
static auto lookup(const Map& map, std::string_view id) -> typename Map::mapped_type {
    auto it = map.find(id);
    return it == map.end() ? nullptr : it->second;
}

const Channel* RegionNamer::channel(std::string_view id) const { return lookup(m_channels, id); }
const Person* RegionNamer::person(std::string_view id) const { return lookup(m_people, id); }
const Category* RegionNamer::category(std::string_view id) const { return lookup(m_categories, id); }
const Workspace* RegionNamer::workspace(std::string_view id) const { return lookup(m_workspaces, id); }
const Message* RegionNamer::message(std::string_view id) const { return lookup(m_messages, id); }

std::string RegionNamer::channel_label(const Channel& channel) const {
    std::string label = channel_title(channel) + unread_suffix(channel.unread);
    if (m_nav.inbox) {
        const Workspace* home = workspace(channel.workspace_id);
        label += ", from " + (home ? home->name : std::string("Orvo workspace"));
    }
    return label;
}

std::optional<AccessNode> RegionNamer::node(const HitRegion& region) const {
    std::optional<AccessNode> node = std::visit(
        Overload{
            [&](const hit::Inbox&) -> std::optional<AccessNode> {
                return AccessNode("chat.inbox", "Inbox" + unread_suffix(m_total_unread), AccessRole::NavigationEntry,
                                  m_nav.inbox);
            },
            [&](const hit::CurrentContext&) -> std::optional<AccessNode> {
                const Workspace* current = workspace(m_nav.sidebar_workspace);
                return AccessNode("chat.current-context",
                                  (current ? current->name : std::string("Current workspace")) +
                                      " channels, current workspace",
                                  AccessRole::NavigationEntry, !m_nav.inbox);
            },
            [&](const hit::Channel& t) -> std::optional<AccessNode> {
                const Channel* found = channel(t.channel);
                if (!found) return std::nullopt;
                return AccessNode("chat.channel:" + t.channel, channel_label(*found), AccessRole::ListEntry,
                                  t.channel == m_nav.selected_channel);
            },
            [&](const hit::VoiceChannel& t) -> std::optional<AccessNode> {
                const Channel* found = channel(t.channel);
                if (!found) return std::nullopt;
                return AccessNode("chat.voice-channel:" + t.channel, channel_label(*found), AccessRole::ListEntry,
                                  t.channel == m_nav.selected_channel);
            },
            [&](const hit::CategoryToggle& t) -> std::optional<AccessNode> {
                const Category* found = category(t.category);
                const bool collapsed = found && found->collapsed;
                const std::string label = !found     ? "Collapse category"
                                          : collapsed ? "Expand " + found->name
                                                      : "Collapse " + found->name;
                return AccessNode("chat.category-toggle:" + t.category, label, AccessRole::Toggle, !collapsed);
            },
            [&](const hit::AddChannel& t) -> std::optional<AccessNode> {
                return AccessNode("chat.add-channel:" + t.workspace + ":" + t.category, "Add channel",
                                  AccessRole::Button);
            },
            [&](const hit::AddCategory& t) -> std::optional<AccessNode> {
                return AccessNode("chat.add-category:" + t.workspace, "Add category", AccessRole::Button);
            },
            [&](const hit::FocusRename&) -> std::optional<AccessNode> {
                return AccessNode("chat.rename", "Rename field", AccessRole::TextField);
            },
            [&](const hit::Reaction& t) -> std::optional<AccessNode> {
                bool reacted = false;
                if (const Message* found = message(t.msg))
                    for (const Reaction& reaction : found->reactions)
                        if (reaction.emoji == t.emoji)
                            reacted = std::find(reaction.users.begin(), reaction.users.end(), m_local_user) !=
                                      reaction.users.end();
                return AccessNode("chat.reaction:" + t.msg + ":" + t.emoji,
                                  (reacted ? "Remove " : "Add ") + t.emoji + " reaction", AccessRole::Toggle, reacted);
            },
            [&](const hit::AddReaction& t) -> std::optional<AccessNode> {
                return AccessNode("chat.add-reaction:" + t.msg, "Add reaction", AccessRole::Button);
            },
            [&](const hit::OpenThread& t) -> std::optional<AccessNode> {
                return AccessNode("chat.open-thread:" + t.msg, "Open message thread", AccessRole::Button);
            },
            [&](const hit::EditHistory& t) -> std::optional<AccessNode> {
                return AccessNode("chat.edit-history:" + t.msg, "Show edit history", AccessRole::Button);
            },
            [&](const hit::MessageMenu&) -> std::optional<AccessNode> { return std::nullopt; },
            [&](const hit::EditSave&) -> std::optional<AccessNode> {
                return AccessNode("chat.edit-save", "Save message edit", AccessRole::Button);
            },
            [&](const hit::EditCancel&) -> std::optional<AccessNode> {
                return AccessNode("chat.edit-cancel", "Cancel message edit", AccessRole::Button);
            },
            [&](const hit::FocusEdit&) -> std::optional<AccessNode> {
                return AccessNode("chat.message-edit", "Edit message", AccessRole::MultiLineTextField);
            },
            [&](const hit::EmojiChoice& t) -> std::optional<AccessNode> {
                return AccessNode("chat.emoji-choice:" + t.emoji, "Choose " + t.emoji, AccessRole::Button);
            },
            [&](const hit::FocusMain&) -> std::optional<AccessNode> {
                return AccessNode("chat.composer", "Message composer", AccessRole::MultiLineTextField);
            },
            [&](const hit::FocusThread&) -> std::optional<AccessNode> {
                return AccessNode("chat.thread-composer", "Thread reply composer", AccessRole::MultiLineTextField);
            },
            [&](const hit::Send&) -> std::optional<AccessNode> {
                return AccessNode("chat.send", "Send message", AccessRole::Button);
            },
            [&](const hit::JumpToLatest&) -> std::optional<AccessNode> {
                return AccessNode("chat.jump-to-latest", "Jump to latest message", AccessRole::Button);
            },
            [&](const hit::ComposerEmoji&) -> std::optional<AccessNode> {
                return AccessNode("chat.composer-emoji", "Insert emoji", AccessRole::Button);
            },
            [&](const hit::Attach&) -> std::optional<AccessNode> {
                return AccessNode("chat.attach", "Attach a workspace file", AccessRole::Button);
            },
            [&](const hit::AttachPick& t) -> std::optional<AccessNode> {
                return AccessNode("chat.attach-pick:" + t.path, "Attach " + file_name_of(t.path), AccessRole::Button);
            },
            [&](const hit::StartCall&) -> std::optional<AccessNode> {
                return AccessNode("chat.start-call", "Start or open call", AccessRole::Button);
            },
            [&](const hit::CloseThread&) -> std::optional<AccessNode> {
                return AccessNode("chat.close-thread", "Close thread", AccessRole::Button);
            },
            [&](const hit::CallDragHandle&) -> std::optional<AccessNode> { return std::nullopt; },
            [&](const hit::CallParticipantsToggle&) -> std::optional<AccessNode> {
                return AccessNode("chat.call-participants", "Show call participants", AccessRole::Toggle,
                                  m_call.overlay.participants_open);
            },
            [&](const hit::CallMute&) -> std::optional<AccessNode> {
                return AccessNode("chat.call-mute", "Mute microphone", AccessRole::Toggle, m_call.muted);
            },
            [&](const hit::CallDeafen&) -> std::optional<AccessNode> {
                return AccessNode("chat.call-deafen", "Deafen call audio", AccessRole::Toggle, m_call.deafened);
            },
            [&](const hit::CallAudioOnly&) -> std::optional<AccessNode> {
                return AccessNode("chat.call-audio-only", "Turn camera off", AccessRole::Toggle, m_call.audio_only);
            },
            [&](const hit::CallShareScreen&) -> std::optional<AccessNode> {
                return AccessNode("chat.call-share-screen", "Share screen", AccessRole::Toggle, m_call.sharing);
            },
            [&](const hit::CallExpand&) -> std::optional<AccessNode> {
                return AccessNode("chat.call-expand", "Expand or restore call", AccessRole::Toggle,
                                  m_call.overlay.expanded);
            },
            [&](const hit::CallLeave&) -> std::optional<AccessNode> {
                return AccessNode("chat.call-leave", "Leave call", AccessRole::Button);
            },
            [&](const hit::ToggleLeftFlap&) -> std::optional<AccessNode> {
                return AccessNode("chat.toggle-navigation", "Show conversation navigation", AccessRole::Button);
            },
            [&](const hit::ToggleRightFlap&) -> std::optional<AccessNode> {
                return AccessNode("chat.toggle-details", "Show people or thread", AccessRole::Button);
            },
            [&](const hit::Dismiss&) -> std::optional<AccessNode> { return std::nullopt; },
        },
        region.target);
    if (!node) return std::nullopt;
    node->rect = region.rect;
    if (std::holds_alternative<hit::FocusMain>(region.target) && !m_composer_rect.is_empty()) node->rect = m_composer_rect;
    if (std::holds_alternative<hit::FocusThread>(region.target) && !m_reply_rect.is_empty()) node->rect = m_reply_rect;
    return node;
}

}  // namespace chat
