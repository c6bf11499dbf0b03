// ChatApp: the accessibility tree, the semantic actions assistive tools send, and keyboard focus
// over the region nodes (the focus key, the activate key and a typed space).

#include <string_view>

#include "app/access_tree.h"
#include "app/chat_app.h"
#include "app/focus_traversal.h"

namespace chat {

namespace {

// Node ids starting with this belong to the context menu and go to the menu controller.
constexpr std::string_view kMenuItemPrefix = "context-menu:item:";

}  // namespace

// Rebuilt from the current hit regions on every call. The keyboard focus index counts positions in
// its nodes, which skip regions that get no node.
RegionNodes ChatApp::region_nodes() const { return build_region_nodes(RegionNamer(*this), m_overlays.regions); }

std::optional<orvo_ui::AccessNode> ChatApp::accessibility_tree() {
    return build_access_tree(*this, m_menus.access_node());
}

std::optional<orvo_ui::Rect> ChatApp::accessible_node_rect(std::size_t index) const {
    RegionNodes nodes = region_nodes();
    // The index counts nodes, not hit regions, so it is checked against the node list.
    if (index >= nodes.nodes.size()) return std::nullopt;
    return nodes.nodes[index].rect;
}

void ChatApp::replace_hit_regions(HitRegions regions) {
    // The keyboard focus stays on its element while rows come and go around it, and goes when
    // the element does.
    std::optional<HitTarget> focused;
    // The focused target is read before the regions are replaced, because focused_region looks
    // through the old ones.
    if (const HitRegion* region = focused_region()) focused = region->target;
    m_overlays.focus_index.reset();
    m_overlays.regions = std::move(regions);
    if (!focused) return;
    const RegionNodes nodes = region_nodes();
    // The first region with an equal target takes the focus; with none, the focus stays cleared.
    for (std::size_t i = 0; i < nodes.regions.size(); ++i)
        if (m_overlays.regions.regions()[nodes.regions[i]].target == *focused) {
            m_overlays.focus_index = i;
            return;
        }
}

const HitRegion* ChatApp::focused_region() const {
    const std::optional<std::size_t>& focus = m_overlays.focus_index;
    if (!focus) return nullptr;
    const RegionNodes nodes = region_nodes();
    // An index left over from a larger layout yields no region rather than a wrong one.
    if (*focus >= nodes.regions.size()) return nullptr;
    return &m_overlays.regions.regions()[nodes.regions[*focus]];
}

bool ChatApp::keyboard_on_control() const {
    const HitRegion* region = focused_region();
    // True only for a node whose target is not one of those is_focus_target reports, which this
    // code treats as text fields.
    return region && !is_focus_target(region->target);
}

std::optional<orvo_ui::Rect> ChatApp::keyboard_focus_rect() const {
    if (!keyboard_on_control()) return std::nullopt;
    return focused_region()->rect;
}

void ChatApp::clear_keyboard_focus() {
    // With nothing to clear there is no composer sync and no repaint.
    if (!m_overlays.focus_index) return;
    m_overlays.focus_index.reset();
    m_composer.sync_focus();
    request_repaint();
}

bool ChatApp::focus_accessible_node(std::size_t index) {
    if (index >= region_nodes().nodes.size()) return false;
    m_overlays.focus_index = index;
    m_composer.sync_focus();
    request_repaint();
    return true;
}

bool ChatApp::semantic_action(const std::string& target_id, const orvo_ui::SemanticAction& action) {
    // Menu items are not hit regions, so they skip the region lookup.
    if (std::string_view(target_id).substr(0, kMenuItemPrefix.size()) == kMenuItemPrefix)
        return m_menus.semantic_action(target_id, action);

    const RegionNodes nodes = region_nodes();
    const std::optional<std::size_t> found = nodes.find(target_id);
    if (!found) return false;
    const HitTarget target = m_overlays.regions.regions()[nodes.regions[*found]].target;
    const bool text_field = is_focus_target(target);

    if (text_field && action.is_text_editing()) return text_field_action(target, action);
    // Activate clicks any node, Focus clicks a text field and Press clicks any other control, so
    // Press on the composer returns false.
    const bool runs_click = action.kind == orvo_ui::SemanticActionKind::Activate ||
                            (text_field ? action.kind == orvo_ui::SemanticActionKind::Focus
                                        : action.kind == orvo_ui::SemanticActionKind::Press);
    if (!runs_click) return false;
    click(target);
    return true;
}

bool ChatApp::text_field_action(const HitTarget& target, const orvo_ui::SemanticAction& action) {
    const ComposerState& in = m_composer.state();
    // The main composer needs no open state; the rename, edit and thread reply fields act only
    // while that input is open.
    ActiveInput which = ActiveInput::Composer;
    if (std::holds_alternative<hit::FocusRename>(target)) {
        if (!in.renaming) return false;
        which = ActiveInput::Rename;
    } else if (std::holds_alternative<hit::FocusEdit>(target)) {
        if (!in.editing) return false;
        which = ActiveInput::Editor;
    } else if (std::holds_alternative<hit::FocusMain>(target)) {
        m_nav.focus_composer();
    } else if (std::holds_alternative<hit::FocusThread>(target)) {
        if (!m_nav.state().open_thread) return false;
        m_nav.focus_reply();
        which = ActiveInput::Reply;
    } else {
        return false;
    }
    // After a change the draft is saved and the view refreshed before the caret focus is synced.
    if (!m_composer.field(which).perform_action(action)) return false;
    m_composer.write_draft(which);
    refresh();
    m_composer.sync_focus();
    request_repaint();
    return true;
}

void ChatApp::move_keyboard_focus(bool reverse) {
    const RegionNodes nodes = region_nodes();
    std::optional<std::size_t>& focus = m_overlays.focus_index;
    // With the caret in the composer or the reply input, the focus leaves from that field.
    if (!focus) {
        const ActiveInput active = m_composer.active_input();
        // The loop keeps the last matching node, so the move starts next to the field holding the
        // caret.
        for (std::size_t i = 0; i < nodes.regions.size(); ++i) {
            const HitTarget& target = m_overlays.regions.regions()[nodes.regions[i]].target;
            if ((active == ActiveInput::Composer && std::holds_alternative<hit::FocusMain>(target)) ||
                (active == ActiveInput::Reply && std::holds_alternative<hit::FocusThread>(target)))
                focus = i;
        }
    }
    focus = next_focus(focus, nodes.nodes.size(), reverse);
    request_repaint();
    if (focus) {
        const HitTarget& target = m_overlays.regions.regions()[nodes.regions[*focus]].target;
        // Landing on the composer or reply node also moves navigation focus there, so typed text
        // follows the keyboard focus.
        if (std::holds_alternative<hit::FocusMain>(target)) m_nav.focus_composer();
        if (std::holds_alternative<hit::FocusThread>(target)) m_nav.focus_reply();
    }
    m_composer.sync_focus();
}

bool ChatApp::activate_keyboard_focus() {
    std::optional<std::size_t>& focus = m_overlays.focus_index;
    if (!focus) return false;
    const RegionNodes nodes = region_nodes();
    if (*focus >= nodes.nodes.size()) {
        // A stale index is dropped so the next key starts fresh.
        focus.reset();
        return false;
    }
    const HitTarget target = m_overlays.regions.regions()[nodes.regions[*focus]].target;
    // In a text field the user is typing: Enter and space belong to the input.
    if (is_focus_target(target)) return false;
    click(target);
    return true;
}

void ChatApp::focus_clicked_text_field(const HitRegion& region) {
    // A click into a text field moves the keyboard focus there too, so the space and Enter typed
    // next go into that field rather than to a node focused earlier.
    const RegionNodes nodes = region_nodes();
    const std::vector<HitRegion>& all = m_overlays.regions.regions();
    for (std::size_t i = 0; i < nodes.regions.size(); ++i)
        if (&all[nodes.regions[i]] == &region) {
            m_overlays.focus_index = i;
            return;
        }
}

}  // namespace chat
