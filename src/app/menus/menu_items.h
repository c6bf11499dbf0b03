#pragma once

// The context menus' items: a fixed table indexed by item code.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace chat::menus {

enum class MenuItemCode : std::uint8_t {
    Rename = 0,
    Delete = 1,
    MoveUp = 2,
    MoveDown = 3,
    NewTextChannel = 4,
    NewVoiceChannel = 5,
    NewCategory = 6,
    CollapseExpand = 7,
    ArchiveUnarchive = 8,
    EditMessage = 9,
    PinUnpin = 10,
    DeleteMessage = 11,
};

struct MenuItemInfo {
    const char* label;
    bool destructive;
    int icon;  // index into the toolkit's menu icon set; equal indices show the same icon
};

const MenuItemInfo& menu_item_info(MenuItemCode code);

// What a menu was opened on.
namespace target {
struct Channel {
    std::string channel;
    bool operator==(const Channel&) const = default;
};
struct Category {
    std::string category;
    bool operator==(const Category&) const = default;
};
struct Message {
    std::string msg;
    bool operator==(const Message&) const = default;
};
struct Workspace {
    std::string workspace;
    bool operator==(const Workspace&) const = default;
};
}  // namespace target

using MenuTarget = std::variant<target::Channel, target::Category, target::Message, target::Workspace>;

// The items a menu on `target` shows, in display order.
const std::vector<MenuItemCode>& menu_items_for(const MenuTarget& target);

}  // namespace chat::menus
