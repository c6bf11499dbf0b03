#pragma once

#include <optional>

#include "orvo_ui/bound_node_map.h"
#include "orvo_ui/geometry.h"
#include "orvo_ui/theme.h"
#include "orvo_ui/widget_layout.h"

namespace orvo_ui {

// The toolkit's per-window state: theme, scale factors, the bound widget nodes and the last
// layout. The window loop keeps one; a shot makes its own.
struct State {
    explicit State(Theme theme = Theme::dark(), double scale_factor = 1.0);

    Theme theme;
    double scale_factor = 1.0;  // physical pixels per logical pixel (HiDPI)
    Size window_size;           // logical pixels
    BoundNodeMap nodes;
    std::optional<WidgetLayout> layout;

    double text_scale() const { return theme.text_scale; }
};

}  // namespace orvo_ui
