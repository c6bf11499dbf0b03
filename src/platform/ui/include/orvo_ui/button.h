#pragma once

#include <string_view>

#include "orvo_ui/geometry.h"

namespace orvo_ui {

class Scene;
class TextRenderer;
struct Theme;

struct ButtonStyle {
    std::string_view icon;  // an emoji or symbol drawn before the label (may be empty)
    bool primary = false;   // filled with the accent colour
    bool destructive = false;
    bool active = false;    // a toggled-on state
    bool hovered = false;
    bool enabled = true;
    double text_size = 13;
};

struct Button {
    // Draws a rounded button with its icon and label centred in `rect`.
    static void paint(Scene& scene, TextRenderer& text, const Theme& theme, const Rect& rect, std::string_view label,
                      const ButtonStyle& style = {});
};

}  // namespace orvo_ui
