#pragma once

// The context menu on screen: the toolkit menu with the items pushed in display order, and
// what it was opened on. Item codes are the menus' item codes.

#include <vector>

#include <orvo_ui/context_menu.h>

#include "app/menus/menu_items.h"

namespace chat::menus {

struct OpenMenu {
    orvo_ui::ContextMenu menu;
    MenuTarget target;
    std::vector<MenuItemCode> items;  // display order
};

// A menu for `target` with `items`, pushed into a toolkit menu (labels, icons, destructive
// flags) but not yet opened.
OpenMenu build_menu(MenuTarget target, const std::vector<MenuItemCode>& items);

}  // namespace chat::menus
