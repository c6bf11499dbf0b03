/*
 * Names each clickable region for assistive tools. RegionNamer indexes the read model's channels,
 * categories, workspaces, people and messages by id once, at construction. node() then visits a
 * region's target: kinds whose label depends on the target or the model go through a visitor, the
 * rest through the compile-time table kFixedNodes, and static checks keep each kind in exactly one
 * of the two. The namer holds references to the model, navigation and call, and keys its maps on
 * views of the model's id strings, so it is valid only while those objects live and the model's
 * records stay in place.
 */
#include "app/access_labels.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <type_traits>

#include "app/chat_app.h"
#include "app/overload.h"

namespace chat {

using orvo_ui::AccessNode;
using orvo_ui::AccessRole;

namespace {

std::string unread_suffix(std::uint64_t unread) {
    // Zero unread adds nothing; 3 gives ", 3 unread".
    if (unread == 0) return {};
    return ", " + std::to_string(unread) + " unread";
}

std::string file_name_of(const std::string& path) {
    std::string name = std::filesystem::path(path).filename().string();
    // A path ending in a separator has an empty file name, so the whole path is shown;
    // "docs/plan.txt" gives "plan.txt".
    return name.empty() ? path : name;
}

}  // namespace

std::string channel_title(const Channel& channel) {
    // A text channel named general becomes "# general".
    return (channel.kind == ChannelKind::Voice ? "🔊 " : "# ") + channel.name;
}

// Borrows the app's model, navigation and call by reference; the local user id is copied.
RegionNamer::RegionNamer(const ChatApp& app)
    : RegionNamer(app.model(), app.state().nav, app.call().local(), app.local_user().user_id,
                  app.state().input.composer.rect(), app.state().input.reply.rect()) {}

RegionNamer::RegionNamer(const ReadModelSnapshot& model, const Navigation& nav, const LocalCall& call,
                         std::string local_user, orvo_ui::Rect composer_rect, orvo_ui::Rect reply_rect)
    : m_model(model),
      m_nav(nav),
      m_call(call),
      m_local_user(std::move(local_user)),
      m_composer_rect(composer_rect),
      m_reply_rect(reply_rect) {
    // Indexing in the constructor makes every lookup ready before node() is called.
    index();
}

void RegionNamer::index() {
    // The first record wins, as a front-to-back search would find it.
    for (const Channel& channel : m_model.channels) {
        m_channels.try_emplace(channel.id, &channel);
        // Every channel record adds to the inbox total, a repeated id included.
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
    // An id not in the map gives a null pointer, since the mapped type is a pointer.
    return it == map.end() ? nullptr : it->second;
}

const Channel* RegionNamer::channel(std::string_view id) const { return lookup(m_channels, id); }
const Person* RegionNamer::person(std::string_view id) const { return lookup(m_people, id); }
const Category* RegionNamer::category(std::string_view id) const { return lookup(m_categories, id); }
const Workspace* RegionNamer::workspace(std::string_view id) const { return lookup(m_workspaces, id); }
const Message* RegionNamer::message(std::string_view id) const { return lookup(m_messages, id); }

std::string RegionNamer::channel_label(const Channel& channel) const {
    std::string label = channel_title(channel) + unread_suffix(channel.unread);
    // In the inbox view the label also names the channel's workspace, as in "# general, 2 unread,
    // from Design"; a missing workspace falls back to a generic name.
    if (m_nav.inbox) {
        const Workspace* home = workspace(channel.workspace_id);
        label += ", from " + (home ? home->name : std::string("Orvo workspace"));
    }
    return label;
}

namespace {

// How regions of a kind are named when neither the target's fields nor the model matter. An
// empty id: the kind gets no node.
struct FixedNode {
    std::string_view id;
    std::string_view label;
    AccessRole role = AccessRole::Button;
    bool (*state)(const LocalCall& call) = nullptr;  // the call's toggles: whether pressed
};

// Indexed by kind; the kinds without a row are named by RegionNamer::node's visitor.
constexpr auto kFixedNodes = [] {
    // Built at compile time. A row left nullopt marks a kind named by the visitor, and a default
    // FixedNode marks a kind with no node.
    std::array<std::optional<FixedNode>, kHitKindCount> rows{};
    rows[kHitKindIndex<hit::FocusRename>] = FixedNode{"chat.rename", "Rename field", AccessRole::TextField};
    // With an empty id these kinds stay out of the tree and out of keyboard traversal, since
    // region_nodes skips them.
    rows[kHitKindIndex<hit::MessageMenu>] = FixedNode{};
    rows[kHitKindIndex<hit::EditSave>] = FixedNode{"chat.edit-save", "Save message edit"};
    rows[kHitKindIndex<hit::EditCancel>] = FixedNode{"chat.edit-cancel", "Cancel message edit"};
    rows[kHitKindIndex<hit::FocusEdit>] =
        FixedNode{"chat.message-edit", "Edit message", AccessRole::MultiLineTextField};
    rows[kHitKindIndex<hit::FocusMain>] =
        FixedNode{"chat.composer", "Message composer", AccessRole::MultiLineTextField};
    rows[kHitKindIndex<hit::FocusThread>] =
        FixedNode{"chat.thread-composer", "Thread reply composer", AccessRole::MultiLineTextField};
    rows[kHitKindIndex<hit::Send>] = FixedNode{"chat.send", "Send message"};
    rows[kHitKindIndex<hit::JumpToLatest>] = FixedNode{"chat.jump-to-latest", "Jump to latest message"};
    rows[kHitKindIndex<hit::ComposerEmoji>] = FixedNode{"chat.composer-emoji", "Insert emoji"};
    rows[kHitKindIndex<hit::Attach>] = FixedNode{"chat.attach", "Attach a workspace file"};
    rows[kHitKindIndex<hit::StartCall>] = FixedNode{"chat.start-call", "Start or open call"};
    rows[kHitKindIndex<hit::CloseThread>] = FixedNode{"chat.close-thread", "Close thread"};
    rows[kHitKindIndex<hit::CallDragHandle>] = FixedNode{};
    // Toggle rows read their pressed state from the call each time a node is made.
    rows[kHitKindIndex<hit::CallParticipantsToggle>] =
        FixedNode{"chat.call-participants", "Show call participants", AccessRole::Toggle,
                  [](const LocalCall& call) { return call.overlay.participants_open; }};
    rows[kHitKindIndex<hit::CallMute>] = FixedNode{"chat.call-mute", "Mute microphone", AccessRole::Toggle,
                                                   [](const LocalCall& call) { return call.muted; }};
    rows[kHitKindIndex<hit::CallDeafen>] = FixedNode{"chat.call-deafen", "Deafen call audio", AccessRole::Toggle,
                                                     [](const LocalCall& call) { return call.deafened; }};
    rows[kHitKindIndex<hit::CallAudioOnly>] = FixedNode{"chat.call-audio-only", "Turn camera off", AccessRole::Toggle,
                                                        [](const LocalCall& call) { return call.audio_only; }};
    rows[kHitKindIndex<hit::CallShareScreen>] = FixedNode{"chat.call-share-screen", "Share screen", AccessRole::Toggle,
                                                          [](const LocalCall& call) { return call.sharing; }};
    rows[kHitKindIndex<hit::CallExpand>] = FixedNode{"chat.call-expand", "Expand or restore call", AccessRole::Toggle,
                                                     [](const LocalCall& call) { return call.overlay.expanded; }};
    rows[kHitKindIndex<hit::CallLeave>] = FixedNode{"chat.call-leave", "Leave call"};
    rows[kHitKindIndex<hit::ToggleLeftFlap>] = FixedNode{"chat.toggle-navigation", "Show conversation navigation"};
    rows[kHitKindIndex<hit::ToggleRightFlap>] = FixedNode{"chat.toggle-details", "Show people or thread"};
    rows[kHitKindIndex<hit::Dismiss>] = FixedNode{};
    rows[kHitKindIndex<hit::Surface>] = FixedNode{};
    return rows;
}();

}  // namespace

std::optional<AccessNode> RegionNamer::node(const HitRegion& region) const {
    // The kinds whose names come from the target or the model.
    auto named_by_target = Overload{
        [&](const hit::Inbox&) -> std::optional<AccessNode> {
            // Marked selected while the inbox view is on; the label carries the total unread of
            // all channels.
            return AccessNode("chat.inbox", "Inbox" + unread_suffix(m_total_unread), AccessRole::NavigationEntry,
                              m_nav.inbox);
        },
        [&](const hit::CurrentContext&) -> std::optional<AccessNode> {
            // Selected whenever the inbox is not, so exactly one of these two entries is selected.
            const Workspace* current = workspace(m_nav.sidebar_workspace);
            return AccessNode("chat.current-context",
                              (current ? current->name : std::string("Current workspace")) + " channels, current workspace",
                              AccessRole::NavigationEntry, !m_nav.inbox);
        },
        [&](const hit::Channel& t) -> std::optional<AccessNode> {
            const Channel* found = channel(t.channel);
            if (!found) return std::nullopt;
            // The id carries the channel id, so each row's node is distinct and can be found by
            // semantic_action.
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
            // A category missing from the model counts as expanded: its label is "Collapse
            // category" and its state is on.
            const bool collapsed = found && found->collapsed;
            const std::string label = !found     ? "Collapse category"
                                      : collapsed ? "Expand " + found->name
                                                  : "Collapse " + found->name;
            return AccessNode("chat.category-toggle:" + t.category, label, AccessRole::Toggle, !collapsed);
        },
        [&](const hit::AddChannel& t) -> std::optional<AccessNode> {
            // The id combines workspace and category, so each category's add button has its own
            // node.
            return AccessNode("chat.add-channel:" + t.workspace + ":" + t.category, "Add channel", AccessRole::Button);
        },
        [&](const hit::AddCategory& t) -> std::optional<AccessNode> {
            return AccessNode("chat.add-category:" + t.workspace, "Add category", AccessRole::Button);
        },
        [&](const hit::Reaction& t) -> std::optional<AccessNode> {
            bool reacted = false;
            // Only the local user's presence in the reaction decides; with two reactions of one
            // emoji, the later one wins.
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
        [&](const hit::EmojiChoice& t) -> std::optional<AccessNode> {
            return AccessNode("chat.emoji-choice:" + t.emoji, "Choose " + t.emoji, AccessRole::Button);
        },
        [&](const hit::AttachPick& t) -> std::optional<AccessNode> {
            // Only the file name is spoken; the id keeps the full path.
            return AccessNode("chat.attach-pick:" + t.path, "Attach " + file_name_of(t.path), AccessRole::Button);
        },
    };
    // Each target kind is resolved at compile time to either the visitor or its table row.
    std::optional<AccessNode> node = std::visit(
        [&](const auto& target) -> std::optional<AccessNode> {
            using Kind = std::decay_t<decltype(target)>;
            constexpr const std::optional<FixedNode>& kRow = kFixedNodes[kHitKindIndex<Kind>];
            // A kind that is both in the table and handled by the visitor, or in neither, fails to
            // compile, so a new kind needs exactly one of the two.
            if constexpr (std::is_invocable_v<decltype(named_by_target)&, const Kind&>) {
                static_assert(!kRow, "a kind is named either by its row or by the visitor");
                return named_by_target(target);
            } else {
                static_assert(kRow.has_value(), "every kind of region is named");
                if (kRow->id.empty()) return std::nullopt;
                // A row without a state function reports not pressed.
                return AccessNode(std::string(kRow->id), std::string(kRow->label), kRow->role,
                                  kRow->state ? kRow->state(m_call) : false);
            }
        },
        region.target);
    if (!node) return std::nullopt;
    // The region's rectangle is used unless the composer or reply input has a laid-out rectangle
    // of its own, which then replaces it.
    node->rect = region.rect;
    if (std::holds_alternative<hit::FocusMain>(region.target) && !m_composer_rect.is_empty()) node->rect = m_composer_rect;
    if (std::holds_alternative<hit::FocusThread>(region.target) && !m_reply_rect.is_empty()) node->rect = m_reply_rect;
    return node;
}

}  // namespace chat
