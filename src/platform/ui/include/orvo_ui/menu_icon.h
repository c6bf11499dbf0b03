#pragma once

#include <cstdint>
#include <optional>

#include "orvo_ui/color.h"
#include "orvo_ui/geometry.h"

namespace orvo_ui {

class Scene;

// The toolkit's icon set. The numbers are fixed: applications refer to icons by index.
enum class MenuIcon : uint8_t {
    None = 0,
    Check = 1,
    Close = 2,
    Copy = 3,
    Search = 6,
    Link = 8,
    Reply = 9,
    Bell = 11,
    Eye = 12,
    Star = 13,
    ArrowUp = 15,
    ArrowDown = 16,
    ArrowRight = 17,
    Plus = 18,
    Minus = 19,
    Archive = 36,
    Pencil = 49,
    Pin = 55,
    Trash = 78,
};

// The icon with that index, or nothing when the set has none.
std::optional<MenuIcon> menu_icon_from_index(int index);

// Draws the icon as simple vector strokes inside `box`.
void draw_menu_icon(Scene& scene, MenuIcon icon, const Rect& box, const Color& color);

}  // namespace orvo_ui
