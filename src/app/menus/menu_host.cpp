// ChatApp: the context menu on screen (opening on a region, routing events to it, running the
// chosen item's command) and the hover tooltips of the rail, header and composer buttons.

#include <algorithm>

#include "app/chat_app.h"
#include "app/menus/menu_command.h"
#include "app/menus/menu_plan.h"
#include "app/overload.h"
#include "doc/new_id.h"

namespace chat {
namespace {

bool has_tooltip(const HitTarget& target) {
    return std::holds_alternative<hit::Inbox>(target) || std::holds_alternative<hit::CurrentContext>(target) ||
           std::holds_alternative<hit::AddReaction>(target) || std::holds_alternative<hit::Send>(target) ||
           std::holds_alternative<hit::ComposerEmoji>(target) || std::holds_alternative<hit::Attach>(target) ||
           std::holds_alternative<hit::ToggleLeftFlap>(target) || std::holds_alternative<hit::ToggleRightFlap>(target);
}

// Events a menu keeps from the rest of the window even when it did not use them.
bool menu_withholds(const orvo_ui::InputEvent& event) {
    if (const auto* button = std::get_if<orvo_ui::PointerButtonEvent>(&event))
        return button->button == orvo_ui::PointerButton::Primary;
    return std::holds_alternative<orvo_ui::KeyEvent>(event) || std::holds_alternative<orvo_ui::TextEvent>(event) ||
           std::holds_alternative<orvo_ui::TextEditingEvent>(event) || std::holds_alternative<orvo_ui::WheelEvent>(event);
}

RenameTarget rename_target(const menus::RenameTarget& target) {
    return RenameTarget{target.kind == menus::RenameTarget::Kind::Channel ? RenameTarget::Kind::Channel
                                                                          : RenameTarget::Kind::Category,
                        target.id};
}

}  // namespace

void ChatApp::open_context_menu(orvo_ui::Point position) {
    const HitRegion* region = m_state.overlays.regions.at(position);
    if (!region) return;
    open_context_menu_for(region->target, position);
}

void ChatApp::open_context_menu_for(const HitTarget& region_target, orvo_ui::Point position) {
    const menus::MenuPlan plan = menus::plan_context_menu(region_target, m_state.nav.selected_workspace);
    menus::OpenMenu open = menus::build_menu(plan.target, plan.items);
    const orvo_ui::Rect& viewport = m_state.overlays.viewport;
    if (viewport.width > 0 && viewport.height > 0)
        open.menu.open_at_clamped(position, viewport);
    else
        open.menu.open_at(position);
    m_state.overlays.menu = std::move(open);
    request_repaint();
}

void ChatApp::close_context_menu() {
    if (m_state.overlays.menu) request_repaint();
    m_state.overlays.menu.reset();
}

bool ChatApp::route_menu_event(const orvo_ui::InputEvent& event) {
    std::optional<menus::OpenMenu>& open = m_state.overlays.menu;
    if (!open) return false;
    const orvo_ui::MenuResponse response = open->menu.handle_event(event);
    request_repaint();
    if (settle_menu(response)) return true;
    return response.consumed || menu_withholds(event);
}

bool ChatApp::settle_menu(const orvo_ui::MenuResponse& response) {
    std::optional<menus::OpenMenu>& open = m_state.overlays.menu;
    if (response.chosen) {
        const menus::MenuTarget target = open->target;
        open.reset();
        choose_menu_item(target, *response.chosen);
        return true;
    }
    if (!open->menu.is_open()) open.reset();
    return false;
}

bool ChatApp::menu_semantic_action(const std::string& target_id, const orvo_ui::SemanticAction& action) {
    std::optional<menus::OpenMenu>& open = m_state.overlays.menu;
    if (!open) return false;
    const orvo_ui::MenuResponse response = open->menu.perform_semantic_action(target_id, action);
    if (settle_menu(response)) return true;
    if (response.consumed) request_repaint();
    return response.consumed;
}

void ChatApp::choose_menu_item(const menus::MenuTarget& target, std::uint32_t code) {
    request_repaint();
    if (code > static_cast<std::uint32_t>(menus::MenuItemCode::DeleteMessage)) return;
    refresh_model();
    const ReadModelSnapshot& m = model();
    menus::MenuFacts facts;
    facts.selected_workspace = m_state.nav.selected_workspace;
    facts.selected_channel = m_state.nav.selected_channel;
    std::visit(Overload{
                   [&](const menus::target::Channel& t) {
                       for (const Channel& channel : m.channels)
                           if (channel.id == t.channel) facts.channel_archived = channel.archived;
                   },
                   [&](const menus::target::Category& t) {
                       for (const Category& category : m.categories)
                           if (category.id == t.category) facts.category_collapsed = category.collapsed;
                   },
                   [&](const menus::target::Message& t) {
                       if (const Message* message = find_message(t.msg)) {
                           facts.message_pinned = message->pinned;
                           facts.message_is_own = message->author_id == m_me.user_id;
                       }
                   },
                   [&](const menus::target::Workspace&) {},
               },
               target);
    facts.fresh_uuid = new_id("");
    const menus::MenuCommand command = menus::resolve_menu_command(
        target, static_cast<menus::MenuItemCode>(code), m_permissions.check(orvo_ui::Permission::Change), facts);
    std::visit(Overload{
                   [&](const menus::command::Nothing&) {},
                   [&](const menus::command::Dispatch& c) {
                       dispatch(c.action);
                       if (c.then_rename) start_rename(rename_target(*c.then_rename));
                   },
                   [&](const menus::command::StartRename& c) { start_rename(rename_target(c.target)); },
                   [&](const menus::command::StartEdit& c) { start_edit(c.msg); },
               },
               command);
    refresh();
    sync_focus();
}

std::optional<orvo_ui::AccessNode> ChatApp::menu_access_node() const {
    if (!m_state.overlays.menu) return std::nullopt;
    return m_state.overlays.menu->menu.accessibility();
}

bool ChatApp::has_overlay() const { return m_state.overlays.menu && m_state.overlays.menu->menu.is_placed(); }

std::optional<orvo_ui::Rect> ChatApp::overlay_rect() const {
    if (!m_state.overlays.menu) return std::nullopt;
    return m_state.overlays.menu->menu.rect();
}

void ChatApp::hover_tooltip(orvo_ui::Point position, double now) {
    const auto& regions = m_state.overlays.regions.regions();
    std::optional<orvo_ui::AccessNode> node;
    for (auto it = regions.rbegin(); it != regions.rend(); ++it)
        if (it->rect.contains(position) && has_tooltip(it->target)) {
            node = it->node;
            break;
        }
    const bool was_shown = m_state.overlays.tooltips.visible().has_value();
    m_state.overlays.tooltips.on_pointer(now, node);
    if (was_shown != m_state.overlays.tooltips.visible().has_value()) request_repaint();
}

}  // namespace chat
