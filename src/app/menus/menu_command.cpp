/*
 * Turns a chosen menu item into a MenuCommand value, with no side effects. resolve_menu_command
 * returns Nothing when changes are not allowed or when the item is not on the target's menu.
 * Otherwise the handler for the target's kind picks a dispatch, a rename, an edit or nothing from
 * the item and the MenuFacts. Toggles invert the flag read from the model. Creations build their
 * id from the fresh uuid and ask for a rename of the new object.
 */
#include "app/menus/menu_command.h"

#include <algorithm>

namespace chat::menus {

namespace {

using enum MenuItemCode;

MenuCommand dispatch(ChatAction::Variant action, std::optional<RenameTarget> then_rename = std::nullopt) {
    return command::Dispatch{ChatAction{std::move(action)}, std::move(then_rename)};
}

MenuCommand on_channel(const std::string& channel, MenuItemCode item, const MenuFacts& facts) {
    switch (item) {
        case Rename: return command::StartRename{{RenameTarget::Kind::Channel, channel}};
        case Delete: return dispatch(ChatAction::DeleteChannel{.id = channel});
        case ArchiveUnarchive:
            // A missing flag (channel not found) counts as not archived, so the action archives
            // the channel.
            return dispatch(ChatAction::ArchiveChannel{.id = channel, .archived = !facts.channel_archived.value_or(false)});
        case MoveUp: return dispatch(ChatAction::ReorderChannel{.id = channel, .up = true});
        case MoveDown: return dispatch(ChatAction::ReorderChannel{.id = channel, .up = false});
        default: return command::Nothing{};
    }
}

MenuCommand new_channel(const std::string& category, const MenuFacts& facts, const char* name, ChannelKind kind) {
    // A creation needs both a selected workspace and a fresh uuid. For a uuid "abc" the channel id
    // is "c_abc", and the same id is used as the rename target.
    if (facts.selected_workspace.empty() || facts.fresh_uuid.empty()) return command::Nothing{};
    std::string id = "c_" + facts.fresh_uuid;
    return dispatch(ChatAction::CreateChannel{.workspace = facts.selected_workspace, .category = category, .id = id,
                                              .name = name, .kind = kind},
                    RenameTarget{RenameTarget::Kind::Channel, id});
}

MenuCommand on_category(const std::string& category, MenuItemCode item, const MenuFacts& facts) {
    switch (item) {
        case NewTextChannel: return new_channel(category, facts, "new-channel", ChannelKind::Text);
        case NewVoiceChannel: return new_channel(category, facts, "New Voice", ChannelKind::Voice);
        case Rename: return command::StartRename{{RenameTarget::Kind::Category, category}};
        case CollapseExpand:
            return dispatch(ChatAction::SetCategoryCollapsed{.id = category,
                                                             .collapsed = !facts.category_collapsed.value_or(false)});
        case Delete: return dispatch(ChatAction::DeleteCategory{.id = category});
        default: return command::Nothing{};
    }
}

MenuCommand on_message(const std::string& msg, MenuItemCode item, const MenuFacts& facts) {
    switch (item) {
        case EditMessage:
            // Only messages posted by the local user can be edited.
            if (!facts.message_is_own) return command::Nothing{};
            return command::StartEdit{msg};
        case PinUnpin:
            // Pinning and deleting act within the selected channel, so with no channel selected
            // nothing happens.
            if (facts.selected_channel.empty()) return command::Nothing{};
            return dispatch(ChatAction::PinMessage{.channel = facts.selected_channel, .msg = msg,
                                                   .pinned = !facts.message_pinned.value_or(false)});
        case DeleteMessage:
            if (facts.selected_channel.empty()) return command::Nothing{};
            return dispatch(ChatAction::DeleteMessage{.channel = facts.selected_channel, .id = msg});
        default: return command::Nothing{};
    }
}

MenuCommand on_workspace(const std::string& workspace, MenuItemCode item, const MenuFacts& facts) {
    // The workspace menu has only NewCategory. The workspace is empty when the plan found no
    // selected workspace.
    if (item != NewCategory || workspace.empty() || facts.fresh_uuid.empty()) return command::Nothing{};
    std::string id = "cat_" + facts.fresh_uuid;
    return dispatch(ChatAction::CreateCategory{.workspace = workspace, .id = id, .name = "New Category"},
                    RenameTarget{RenameTarget::Kind::Category, id});
}

}  // namespace

MenuCommand resolve_menu_command(const MenuTarget& target, MenuItemCode item, bool changes_allowed,
                                 const MenuFacts& facts) {
    if (!changes_allowed) return command::Nothing{};
    const auto& items = menu_items_for(target);
    // This rejects codes that are valid but belong to another menu, such as DeleteMessage chosen
    // on a channel target.
    if (std::find(items.begin(), items.end(), item) == items.end()) return command::Nothing{};
    if (const auto* channel = std::get_if<target::Channel>(&target)) return on_channel(channel->channel, item, facts);
    if (const auto* category = std::get_if<target::Category>(&target))
        return on_category(category->category, item, facts);
    if (const auto* message = std::get_if<target::Message>(&target)) return on_message(message->msg, item, facts);
    // Only the Workspace alternative is left at this point, so std::get cannot throw.
    return on_workspace(std::get<target::Workspace>(target).workspace, item, facts);
}

}  // namespace chat::menus
