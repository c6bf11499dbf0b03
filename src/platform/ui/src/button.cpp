/*
 * Paints a button: a rounded rectangle whose fill and ink follow the style flags, with an optional
 * icon and label centred inside.
 */
#include "orvo_ui/button.h"

#include <algorithm>
#include <string>

#include "orvo_ui/colors.h"
#include "orvo_ui/scene.h"
#include "orvo_ui/text_renderer.h"
#include "orvo_ui/theme.h"

namespace orvo_ui {

void Button::paint(Scene& scene, TextRenderer& text, const Theme& theme, const Rect& rect, std::string_view label,
                   const ButtonStyle& style) {
    const Palette& c = theme.colors;
    Color fill = c.surface_raised, ink = c.text;
    if (style.primary) {
        fill = c.accent;
        ink = c.on_accent;
    } else if (style.active) {
        fill = c.accent_soft;
    }
    // Destructive replaces the primary or active fill with a danger tint over the surface,
    // stronger when hovered. Otherwise hovering lifts a primary fill or switches to the hover
    // surface.
    if (style.destructive) {
        fill = c.danger.with_alpha(style.hovered ? 0.16 : 0.10).over(c.surface);
        ink = c.danger;
    } else if (style.hovered) {
        fill = style.primary ? Colors::lift(fill, 0.08) : c.surface_hover;
    }
    if (!style.enabled) ink = c.text_muted;
    // The corner radius never exceeds half the height: with a theme radius of 8 and a height of 12
    // it is 6, so the ends are fully round.
    double radius = std::min(theme.corner_radius, rect.height / 2);
    scene.fill_rounded_rect(rect, radius, fill);
    scene.stroke_rounded_rect(rect, radius, 1, style.destructive ? c.danger.with_alpha(0.45) : Colors::hairline_on(fill));

    std::string content;
    if (!style.icon.empty()) {
        content.append(style.icon);
        if (!label.empty()) content += "  ";
    }
    content.append(label);
    if (content.empty()) return;
    TextStyle ts;
    ts.size = style.text_size;
    ts.weight = kWeightMedium;
    // The text may be at most 12 pixels narrower than the button, and its limit never drops below
    // 1.
    ts.max_width = std::max(1.0, rect.width - 12);
    auto shaped = text.shape(content, ts);
    Point origin{rect.center().x - shaped->width() / 2, rect.center().y - shaped->height() / 2};
    scene.text(shaped, origin, ink);
}

}  // namespace orvo_ui
