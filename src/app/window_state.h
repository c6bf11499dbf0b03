#pragma once

// The window around the views: the layout the width allows, the two flaps, the regions of the
// latest paint with the keyboard focus among them, and the pointer.

#include <cstddef>
#include <optional>

#include <orvo_ui/geometry.h>

#include "app/flap_state.h"
#include "app/hit_region.h"

namespace chat {

// The layout width below which the layout is narrow / compact (logical pixels / text scale).
inline constexpr double kNarrowWidth = 760;
inline constexpr double kCompactWidth = 1040;

// Layout width = viewport width / text scale (a scale below 1 counts as 1).
double layout_width(double viewport_width, double text_scale);

struct LayoutFlags {
    bool narrow = false;
    bool compact = false;
};

struct OverlayState {
    FlapState left_flap{true};
    FlapState right_flap{false};
    orvo_ui::Rect viewport;  // updated at layout; keeps menus inside the window
    HitRegions regions;      // of the last paint
    std::optional<std::size_t> focus_index;
    orvo_ui::Point pointer;  // last pointer position, logical pixels
};

}  // namespace chat
