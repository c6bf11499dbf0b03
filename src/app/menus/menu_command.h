#pragma once

// What choosing a context menu item does, as a value the application carries out.
#include <optional>
#include <string>
#include <variant>

#include "app/menus/menu_items.h"
#include "app/rename_target.h"
#include "records/chat_action.h"

namespace chat::menus {

// What the command needs to know about the current state. Flags are absent when their
// object is not found.
struct MenuFacts {
    std::string selected_workspace;
    std::string selected_channel;
    std::optional<bool> channel_archived;    // of the menu's channel
    std::optional<bool> category_collapsed;  // of the menu's category
    std::optional<bool> message_pinned;      // of the menu's message
    bool message_is_own = false;             // the menu's message was posted by the local user
    std::string fresh_uuid;                  // for the id of a created channel or category
};

using chat::RenameTarget;

namespace command {
// The choice changes nothing: changes are not allowed, the item is not on that menu, or what it
// needs is missing (another person's message, no selected workspace or channel).
struct Nothing {
    bool operator==(const Nothing&) const = default;
};
struct Dispatch {
    ChatAction action;
    std::optional<RenameTarget> then_rename;  // start renaming what was just created
    bool operator==(const Dispatch&) const = default;
};
struct StartRename {
    RenameTarget target;
    bool operator==(const StartRename&) const = default;
};
struct StartEdit {
    std::string msg;
    bool operator==(const StartEdit&) const = default;
};
}  // namespace command

using MenuCommand = std::variant<command::Nothing, command::Dispatch, command::StartRename, command::StartEdit>;

// The command for choosing `item` on a menu opened on `target`; `changes_allowed` is the
// permission context's answer for changes.
MenuCommand resolve_menu_command(const MenuTarget& target, MenuItemCode item, bool changes_allowed,
                                 const MenuFacts& facts);

}  // namespace chat::menus
