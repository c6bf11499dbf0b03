/*
 * Turns a target and its item codes into an OpenMenu, pushing one toolkit action per code in the
 * given order, with the label, icon and destructive flag looked up for that code.
 */
#include "app/menus/open_menu.h"

#include <orvo_ui/menu_icon.h>

namespace chat::menus {

OpenMenu build_menu(MenuTarget target, const std::vector<MenuItemCode>& items) {
    OpenMenu open{orvo_ui::ContextMenu{}, std::move(target), items};
    for (MenuItemCode code : items) {
        const MenuItemInfo& info = menu_item_info(code);
        orvo_ui::MenuAction action;
        action.code = static_cast<std::uint32_t>(code);
        // An icon index the toolkit does not know gives no icon instead of failing the menu.
        action.icon = orvo_ui::menu_icon_from_index(info.icon).value_or(orvo_ui::MenuIcon::None);
        action.destructive = info.destructive;
        open.menu.push(info.label, action);
    }
    return open;
}

}  // namespace chat::menus
