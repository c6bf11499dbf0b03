/*
 * Keeps the window's single open context menu and its tooltip host. Opening plans a menu from the
 * hit region, builds it, and places it inside the viewport when the viewport has a size.
 * route_event and semantic_action feed the menu and then call settle. settle closes the menu and
 * passes a chosen code to the choose hook, or drops a menu that closed itself. Visible changes
 * call the request_repaint hook.
 */
#include "app/menus/menu_host.h"

#include <utility>

#include "app/menus/menu_plan.h"
#include "app/navigator.h"
#include "app/window_state.h"

namespace chat {
namespace {

// Only these rail, header and composer buttons show tooltips. The region's access node supplies
// the tooltip.
bool has_tooltip(const HitTarget& target) {
    return std::holds_alternative<hit::Inbox>(target) || std::holds_alternative<hit::CurrentContext>(target) ||
           std::holds_alternative<hit::AddReaction>(target) || std::holds_alternative<hit::Send>(target) ||
           std::holds_alternative<hit::ComposerEmoji>(target) || std::holds_alternative<hit::Attach>(target) ||
           std::holds_alternative<hit::ToggleLeftFlap>(target) || std::holds_alternative<hit::ToggleRightFlap>(target);
}

// Events a menu keeps from the rest of the window even when it did not use them.
bool menu_withholds(const orvo_ui::InputEvent& event) {
    // Only primary clicks are withheld. Other buttons pass on to the window unless the menu
    // consumed them.
    if (const auto* button = std::get_if<orvo_ui::PointerButtonEvent>(&event))
        return button->button == orvo_ui::PointerButton::Primary;
    return std::holds_alternative<orvo_ui::KeyEvent>(event) || std::holds_alternative<orvo_ui::TextEvent>(event) ||
           std::holds_alternative<orvo_ui::TextEditingEvent>(event) || std::holds_alternative<orvo_ui::WheelEvent>(event);
}

}  // namespace

MenuHost::MenuHost(const OverlayState& window, const Navigator& navigation, Hooks hooks)
    : m_window(window), m_navigation(navigation), m_hooks(std::move(hooks)) {}

void MenuHost::open_at(orvo_ui::Point position) {
    const HitRegion* region = m_window.regions.at(position);
    if (!region) return;
    open_for(region->target, position);
}

void MenuHost::open_for(const HitTarget& region_target, orvo_ui::Point position) {
    const menus::MenuPlan plan = menus::plan_context_menu(region_target, m_navigation.state().selected_workspace);
    menus::OpenMenu open = menus::build_menu(plan.target, plan.items);
    const orvo_ui::Rect& viewport = m_window.viewport;
    // A viewport with no size yet cannot clamp the menu, so the menu opens exactly at the pointer.
    if (viewport.width > 0 && viewport.height > 0)
        open.menu.open_at_clamped(position, viewport);
    else
        open.menu.open_at(position);
    // Any menu already open is replaced.
    m_menu = std::move(open);
    changed();
}

void MenuHost::close() {
    // A repaint is requested only when a menu was actually open.
    if (m_menu) changed();
    m_menu.reset();
}

bool MenuHost::route_event(const orvo_ui::InputEvent& event) {
    if (!m_menu) return false;
    const orvo_ui::MenuResponse response = m_menu->menu.handle_event(event);
    // Every routed event requests a repaint, whether or not the menu changed.
    changed();
    if (settle(response)) return true;
    return response.consumed || menu_withholds(event);
}

bool MenuHost::settle(const orvo_ui::MenuResponse& response) {
    if (response.chosen) {
        // The target is copied before the reset destroys the menu. The hook then runs with no menu
        // open, so it may open another one.
        const menus::MenuTarget target = m_menu->target;
        m_menu.reset();
        if (m_hooks.choose) m_hooks.choose(target, *response.chosen);
        return true;
    }
    // The menu closed on its own without a choice, so it is forgotten.
    if (!m_menu->menu.is_open()) m_menu.reset();
    return false;
}

bool MenuHost::semantic_action(const std::string& target_id, const orvo_ui::SemanticAction& action) {
    if (!m_menu) return false;
    const orvo_ui::MenuResponse response = m_menu->menu.perform_semantic_action(target_id, action);
    if (settle(response)) return true;
    // Unlike route_event, a semantic action requests a repaint only when the menu used it.
    if (response.consumed) changed();
    return response.consumed;
}

std::optional<orvo_ui::AccessNode> MenuHost::access_node() const {
    if (!m_menu) return std::nullopt;
    return m_menu->menu.accessibility();
}

// A menu can be open before it is placed, and only a placed menu counts as an overlay.
bool MenuHost::has_overlay() const { return m_menu && m_menu->menu.is_placed(); }

std::optional<orvo_ui::Rect> MenuHost::overlay_rect() const {
    if (!m_menu) return std::nullopt;
    return m_menu->menu.rect();
}

void MenuHost::hover(orvo_ui::Point position, double now) {
    const auto& regions = m_window.regions.regions();
    std::optional<orvo_ui::AccessNode> node;
    // The loop walks from the last region, taking it as the topmost, and stops at the first
    // tooltip button under the pointer.
    for (auto it = regions.rbegin(); it != regions.rend(); ++it)
        if (it->rect.contains(position) && has_tooltip(it->target)) {
            node = it->node;
            break;
        }
    const bool was_shown = m_tooltips.visible().has_value();
    m_tooltips.on_pointer(now, node);
    // A repaint is requested only when a tooltip appears or disappears.
    if (was_shown != m_tooltips.visible().has_value()) changed();
}

}  // namespace chat
