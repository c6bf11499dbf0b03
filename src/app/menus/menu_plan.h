#pragma once

// Which menu a secondary click opens, from the region under the pointer.
#include <string>
#include <vector>

#include "app/hit_region.h"
#include "app/menus/menu_items.h"

namespace chat::menus {

struct MenuPlan {
    MenuTarget target;
    std::vector<MenuItemCode> items;  // display order

    bool operator==(const MenuPlan&) const = default;
};

// Channel rows open the channel menu, category toggles and their "+" the category menu, a
// message's menu button the message menu; any other region the menu of `selected_workspace`.
MenuPlan plan_context_menu(const HitTarget& region_target, const std::string& selected_workspace);

}  // namespace chat::menus
