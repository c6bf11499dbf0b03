#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvo_ui/access_node.h"
#include "orvo_ui/geometry.h"
#include "orvo_ui/input_event.h"
#include "orvo_ui/menu_icon.h"
#include "orvo_ui/semantic_action.h"

namespace orvo_ui {

class Scene;
class TextRenderer;
struct Theme;

// What a menu item does: the code reported when it is chosen, its icon, and whether it
// destroys something (drawn in the theme's danger colour).
struct MenuAction {
    uint32_t code = 0;
    MenuIcon icon = MenuIcon::None;
    bool destructive = false;
    bool enabled = true;
};

struct MenuResponse {
    bool consumed = false;
    std::optional<uint32_t> chosen;  // the chosen item's code; the menu closes
};

// A pop-up menu: opened at a point, sized by its labels when first drawn (then "placed"),
// driven by pointer and keyboard (Up/Down/Home/End, Enter or Space to choose, Escape to close).
class ContextMenu {
public:
    void push(std::string label, MenuAction action);
    void open_at(Point anchor);
    // Opens at `anchor`, kept inside `bounds` (flipped to the other side of the pointer when
    // it would overflow).
    void open_at_clamped(Point anchor, const Rect& bounds);
    void close();

    bool is_open() const { return m_open; }
    // Open and measured: the rectangle is known.
    bool is_placed() const { return m_open && m_rect.has_value(); }
    std::optional<Rect> rect() const { return is_placed() ? m_rect : std::nullopt; }
    size_t item_count() const { return m_items.size(); }
    std::optional<size_t> highlighted() const { return m_highlight; }
    const std::string& label(size_t index) const { return m_items.at(index).label; }

    void draw(Scene& scene, TextRenderer& text, const Theme& theme, double now);
    MenuResponse handle_event(const InputEvent& event);
    // Actions on "context-menu:item:{index}" nodes: activation and press choose, focus highlights.
    MenuResponse perform_semantic_action(const std::string& target_id, const SemanticAction& action);
    // The menu and its items as accessibility nodes, while open.
    std::optional<AccessNode> accessibility() const;

    static constexpr double kItemHeight = 32;
    static constexpr double kPadding = 6;
    static constexpr double kMinWidth = 180;

private:
    struct Item {
        std::string label;
        MenuAction action;
    };
    void layout(TextRenderer& text);
    std::optional<size_t> item_at(Point p) const;
    void move_highlight(int step);
    MenuResponse choose(size_t index);
    Rect item_rect(size_t index) const;

    std::vector<Item> m_items;
    bool m_open = false;
    Point m_anchor;
    std::optional<Rect> m_bounds;
    std::optional<Rect> m_rect;
    std::optional<size_t> m_highlight;
    bool m_pressed_inside = false;
};

}  // namespace orvo_ui
