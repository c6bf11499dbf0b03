/*
 * Holds the item table and each target kind's item list. kItems is indexed by the numeric
 * MenuItemCode, so its rows follow the enum from Rename (0) to DeleteMessage (11). The four lists
 * give the order each menu shows, and ItemsFor picks one by visiting the target variant.
 */
#include "app/menus/menu_items.h"

#include <array>

namespace chat::menus {

namespace {

using enum MenuItemCode;

// The rows must stay in enum order. Only the two delete items are marked destructive.
constexpr std::array<MenuItemInfo, 12> kItems{{
    {"Rename", false, 49},
    {"Delete", true, 78},
    {"Move up", false, 15},
    {"Move down", false, 16},
    {"New text channel", false, 18},
    {"New voice channel", false, 18},
    {"New category", false, 18},
    {"Collapse / expand", false, 16},
    {"Archive / unarchive", false, 36},
    {"Edit message", false, 49},
    {"Pin / unpin", false, 55},
    {"Delete message", true, 78},
}};

// Display order differs from code order; for example, Delete (code 1) comes first on the channel
// menu.
const std::vector<MenuItemCode> kChannelItems{Delete, ArchiveUnarchive, Rename, MoveUp, MoveDown};
const std::vector<MenuItemCode> kCategoryItems{NewTextChannel, NewVoiceChannel, Rename, CollapseExpand, Delete};
const std::vector<MenuItemCode> kMessageItems{EditMessage, PinUnpin, DeleteMessage};
const std::vector<MenuItemCode> kWorkspaceItems{NewCategory};

struct ItemsFor {
    const std::vector<MenuItemCode>& operator()(const target::Channel&) const { return kChannelItems; }
    const std::vector<MenuItemCode>& operator()(const target::Category&) const { return kCategoryItems; }
    const std::vector<MenuItemCode>& operator()(const target::Message&) const { return kMessageItems; }
    const std::vector<MenuItemCode>& operator()(const target::Workspace&) const { return kWorkspaceItems; }
};

}  // namespace

// at() throws for any code of 12 or above.
const MenuItemInfo& menu_item_info(MenuItemCode code) { return kItems.at(static_cast<size_t>(code)); }

const std::vector<MenuItemCode>& menu_items_for(const MenuTarget& target) { return std::visit(ItemsFor{}, target); }

}  // namespace chat::menus
