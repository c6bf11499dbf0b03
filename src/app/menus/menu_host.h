#pragma once

// The context menu on screen and the hover tooltips of the rail, header and composer buttons.
// A menu opens on the topmost region under the pointer; while it is open it takes the window's
// clicks, keys, text and wheel. Choosing an item hands it to the `choose` hook.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <orvo_ui/access_node.h>
#include <orvo_ui/input_event.h>
#include <orvo_ui/semantic_action.h>
#include <orvo_ui/tooltip_host.h>

#include "app/hit_region.h"
#include "app/menus/open_menu.h"

namespace chat {

class Navigator;
struct OverlayState;

class MenuHost {
public:
    struct Hooks {
        // Runs item `code` of a menu opened on `target` (the menu is already closed).
        std::function<void(const menus::MenuTarget& target, std::uint32_t code)> choose;
        std::function<void()> request_repaint;
    };

    // Menus open over the regions and inside the viewport of `window`, for the selected workspace
    // of `navigation`.
    MenuHost(const OverlayState& window, const Navigator& navigation, Hooks hooks);

    const std::optional<menus::OpenMenu>& open_menu() const { return m_menu; }
    const orvo_ui::TooltipHost& tooltips() const { return m_tooltips; }
    // Painting draws the tooltip or the menu (and steps their timing).
    orvo_ui::TooltipHost& tooltips_to_paint() { return m_tooltips; }
    orvo_ui::ContextMenu* menu_to_paint() { return m_menu ? &m_menu->menu : nullptr; }

    // Opens the menu of the topmost region under `position` (nothing where no region is).
    void open_at(orvo_ui::Point position);
    // Opens the menu a region with `region_target` opens, at `position` (kept inside the viewport).
    void open_for(const HitTarget& region_target, orvo_ui::Point position);
    void close();
    // The menu step of input routing: true when the event ends there.
    bool route_event(const orvo_ui::InputEvent& event);
    // Semantic actions on "context-menu:item:{n}" ids; false with no open menu.
    bool semantic_action(const std::string& target_id, const orvo_ui::SemanticAction& action);
    std::optional<orvo_ui::AccessNode> access_node() const;
    // Whether a placed menu covers part of the window, and where.
    bool has_overlay() const;
    std::optional<orvo_ui::Rect> overlay_rect() const;
    // Tooltip step after a pointer move: the tooltip of the button under `position`, if any.
    void hover(orvo_ui::Point position, double now);

private:
    // After the open menu answered: runs a chosen item (closing the menu) or forgets a menu that
    // closed itself. Returns whether an item was chosen.
    bool settle(const orvo_ui::MenuResponse& response);
    void changed() {
        if (m_hooks.request_repaint) m_hooks.request_repaint();
    }

    const OverlayState& m_window;
    const Navigator& m_navigation;
    Hooks m_hooks;
    std::optional<menus::OpenMenu> m_menu;
    orvo_ui::TooltipHost m_tooltips;
};

}  // namespace chat
