/*
 * Runs a popup list of labelled actions. Items are pushed, the menu is opened at an anchor and
 * laid out lazily on its first draw, then keyboard, pointer, text and accessibility events drive
 * it until an item is chosen or it closes. m_rect is reset whenever the items or the anchor
 * change, and item_rect and item_at rely on it, so hit testing works only after draw has placed
 * the menu. Keyboard and pointer highlights skip disabled items.
 */
#include "orvo_ui/context_menu.h"

#include <algorithm>

#include "orvo_ui/painters.h"
#include "orvo_ui/scene.h"
#include "orvo_ui/text_renderer.h"
#include "orvo_ui/theme.h"

namespace orvo_ui {

namespace {

constexpr const char* kItemPrefix = "context-menu:item:";
constexpr double kIconSize = 16;
constexpr double kLabelSize = 14;

}  // namespace

void ContextMenu::push(std::string label, MenuAction action) {
    m_items.push_back({std::move(label), action});
    m_rect.reset();
}

void ContextMenu::open_at(Point anchor) {
    m_open = true;
    m_anchor = anchor;
    // Opening without bounds clears any earlier clamping rectangle and forces a fresh layout.
    m_bounds.reset();
    m_rect.reset();
    m_highlight.reset();
    m_pressed_inside = false;
}

void ContextMenu::open_at_clamped(Point anchor, const Rect& bounds) {
    open_at(anchor);
    m_bounds = bounds;
}

void ContextMenu::close() {
    m_open = false;
    m_highlight.reset();
    m_pressed_inside = false;
}

void ContextMenu::layout(TextRenderer& text) {
    double label_width = 0;
    for (const auto& item : m_items) label_width = std::max(label_width, text.measure(item.label, kLabelSize));
    // Icon inset, icon, gap, label, end margin, and the padding on both sides.
    double width = std::max(kMinWidth, 10 + kIconSize + 12 + label_width + 20 + 2 * kPadding + 2);
    double height = static_cast<double>(m_items.size()) * kItemHeight + 2 * kPadding;
    double x = m_anchor.x, y = m_anchor.y;
    if (m_bounds) {
        const Rect& b = *m_bounds;
        // On overflow the menu flips to the other side of the anchor when it fits there, and
        // otherwise pins its far edge to the bounds. With bounds 0..800, width 200 and anchor x
        // 700 this gives x 500; with bounds 0..300 and anchor 150 it gives x 100. The max calls
        // then keep the top-left corner inside the bounds.
        if (x + width > b.right()) x = m_anchor.x - width >= b.x ? m_anchor.x - width : b.right() - width;
        if (y + height > b.bottom()) y = m_anchor.y - height >= b.y ? m_anchor.y - height : b.bottom() - height;
        x = std::max(x, b.x);
        y = std::max(y, b.y);
    }
    m_rect = Rect{x, y, width, height};
}

Rect ContextMenu::item_rect(size_t index) const {
    // Requires a placed menu; rows stack kItemHeight apart inside the padding.
    const Rect& r = *m_rect;
    return {r.x + kPadding, r.y + kPadding + static_cast<double>(index) * kItemHeight, r.width - 2 * kPadding,
            kItemHeight};
}

std::optional<size_t> ContextMenu::item_at(Point p) const {
    if (!is_placed()) return std::nullopt;
    for (size_t i = 0; i < m_items.size(); ++i)
        if (item_rect(i).contains(p)) return i;
    return std::nullopt;
}

void ContextMenu::move_highlight(int step) {
    long n = static_cast<long>(m_items.size());
    if (n == 0) return;
    // With no highlight, a forward step starts before the first item and a backward step after the
    // last, so the first move lands on the first or last enabled item.
    long current = m_highlight ? static_cast<long>(*m_highlight) : (step > 0 ? -1 : n);
    for (long k = 0; k < n; ++k) {
        // The double modulo keeps negative steps in range: with 3 items, current 0 and step -1
        // give 2. If n tries find nothing enabled, the highlight stays as it was.
        current = ((current + step) % n + n) % n;
        if (m_items[static_cast<size_t>(current)].action.enabled) {
            m_highlight = static_cast<size_t>(current);
            return;
        }
    }
}

MenuResponse ContextMenu::choose(size_t index) {
    MenuResponse r;
    r.consumed = true;
    // Disabled or out-of-range choices still count as consumed, but they leave the menu open and
    // chosen empty.
    if (index >= m_items.size() || !m_items[index].action.enabled) return r;
    r.chosen = m_items[index].action.code;
    close();
    return r;
}

MenuResponse ContextMenu::handle_event(const InputEvent& event) {
    MenuResponse r;
    if (!m_open) return r;
    if (const auto* key = std::get_if<KeyEvent>(&event)) {
        if (!key->pressed) return r;
        switch (key->key) {
            case Key::Down: move_highlight(1); r.consumed = true; break;
            case Key::Up: move_highlight(-1); r.consumed = true; break;
            case Key::Home: m_highlight.reset(); move_highlight(1); r.consumed = true; break;
            case Key::End: m_highlight.reset(); move_highlight(-1); r.consumed = true; break;
            case Key::Tab: move_highlight(key->has(kModShift) ? -1 : 1); r.consumed = true; break;
            case Key::Enter:
            case Key::Space:
                if (m_highlight) return choose(*m_highlight);
                r.consumed = true;
                break;
            case Key::Escape: close(); r.consumed = true; break;
            default: break;
        }
        return r;
    }
    if (const auto* text = std::get_if<TextEvent>(&event)) {
        if (text->text == " " && m_highlight) return choose(*m_highlight);
        return r;
    }
    if (const auto* move = std::get_if<PointerMoveEvent>(&event)) {
        // Hovering a disabled item keeps the previous highlight; the move is consumed only over
        // the menu rectangle.
        if (auto i = item_at(move->position); i && m_items[*i].action.enabled) m_highlight = i;
        r.consumed = is_placed() && m_rect->contains(move->position);
        return r;
    }
    if (const auto* button = std::get_if<PointerButtonEvent>(&event)) {
        bool inside = is_placed() && m_rect->contains(button->position);
        if (!inside) {
            if (button->pressed) close();
            return r;  // not consumed: a secondary click elsewhere may open another menu
        }
        // A press inside is swallowed and the item is chosen on release; a release between rows is
        // consumed without action.
        if (button->pressed) {
            m_pressed_inside = true;
            r.consumed = true;
            return r;
        }
        if (auto i = item_at(button->position)) return choose(*i);
        r.consumed = true;
        return r;
    }
    return r;
}

MenuResponse ContextMenu::perform_semantic_action(const std::string& target_id, const SemanticAction& action) {
    MenuResponse r;
    if (!m_open || target_id.rfind(kItemPrefix, 0) != 0) return r;
    // Ids are the prefix plus a decimal index, matching the ids accessibility() hands out. At most
    // six digits keeps stoul far from overflow.
    std::string digits = target_id.substr(std::char_traits<char>::length(kItemPrefix));
    if (digits.empty() || digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return r;
    size_t index = std::stoul(digits);
    if (index >= m_items.size()) return r;
    switch (action.kind) {
        case SemanticActionKind::Activate:
        case SemanticActionKind::Press: return choose(index);
        case SemanticActionKind::Focus:
            m_highlight = index;
            r.consumed = true;
            return r;
        default: return r;
    }
}

std::optional<AccessNode> ContextMenu::accessibility() const {
    if (!m_open) return std::nullopt;
    // The menu and its items report empty rectangles until the first draw has placed them.
    AccessNode menu("context-menu", "Context menu", AccessRole::Menu, true, m_rect.value_or(Rect{}));
    for (size_t i = 0; i < m_items.size(); ++i)
        menu.children.emplace_back(kItemPrefix + std::to_string(i), m_items[i].label, AccessRole::MenuItem,
                                   m_highlight == i, is_placed() ? item_rect(i) : Rect{});
    return menu;
}

void ContextMenu::draw(Scene& scene, TextRenderer& text, const Theme& theme, double now) {
    if (!m_open) return;
    // Layout waits for draw because measuring the labels needs the TextRenderer.
    if (!m_rect) layout(text);
    const Rect& r = *m_rect;
    const Palette& c = theme.colors;
    shadow(scene, r, 10, 2);
    scene.fill_rounded_rect(r, 10, c.surface_raised);
    panel_border(scene, r, 10, theme);
    for (size_t i = 0; i < m_items.size(); ++i) {
        const Item& item = m_items[i];
        Rect row = item_rect(i);
        // Destructive items highlight with a faint danger tint, and disabled items draw muted
        // whatever their kind.
        if (m_highlight == i) scene.fill_rounded_rect(row, 6, item.action.destructive ? c.danger.with_alpha(0.12) : c.surface_hover);
        Color fg = item.action.destructive ? c.danger : c.text;
        if (!item.action.enabled) fg = c.text_muted;
        Rect icon{row.x + 10, row.y + (kItemHeight - kIconSize) / 2, kIconSize, kIconSize};
        draw_menu_icon(scene, item.action.icon, icon, fg);
        double label_height = text.line_height(kLabelSize);
        text.draw_text(scene, item.label, {icon.right() + 12, row.y + (kItemHeight - label_height) / 2}, kLabelSize, fg,
                       row.right() - icon.right() - 20);
    }
}

}  // namespace orvo_ui
