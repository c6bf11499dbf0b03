/*
 * Helpers that append decoration commands (cards, outlines, separators, shadows, tooltips, a drag
 * grip) to a Scene, using colours from a Theme. They only record commands, and nothing is drawn
 * until the scene is rasterised. Each later command paints over the earlier ones, so the composite
 * helpers issue their commands in back-to-front order.
 */
#include "orvo_ui/painters.h"

#include <algorithm>

#include "orvo_ui/colors.h"
#include "orvo_ui/contrast.h"
#include "orvo_ui/scene.h"
#include "orvo_ui/text_renderer.h"
#include "orvo_ui/theme.h"

namespace orvo_ui {

// Commands go in back-to-front order: the shadow at elevation 2 first, then the raised fill, then
// an outline whose colour is derived from that same fill.
void card(Scene& scene, const Rect& rect, const Theme& theme, double radius) {
    shadow(scene, rect, radius, 2);
    scene.fill_rounded_rect(rect, radius, theme.colors.surface_raised);
    edge_outline(scene, rect, radius, theme.colors.surface_raised);
}

Color edge_on(const Color& surface) { return Colors::hairline_on(surface, 26); }

// The outline colour comes from the surface it borders rather than from the theme hairline, so it
// tracks whatever the surface colour is.
void edge_outline(Scene& scene, const Rect& rect, double radius, const Color& surface) {
    scene.stroke_rounded_rect(rect, radius, 1, edge_on(surface));
}

void separator(Scene& scene, Point from, double length, const Theme& theme, bool vertical) {
    // A separator is a filled rectangle 1 unit thick, laid out downward when vertical and
    // rightward otherwise.
    Rect r = vertical ? Rect{from.x, from.y, 1, length} : Rect{from.x, from.y, length, 1};
    scene.fill_rect(r, theme.colors.hairline);
}

void shadow(Scene& scene, const Rect& rect, double radius, double elevation) {
    // Elevation is clamped to [1, 4] and sets the blur (6e), the downward offset (2e) and the
    // alpha (0.18 + 0.06e). At 2 these are blur 12, offset 4 and alpha 0.30; a request of 10 is
    // clamped to 4, giving blur 24, offset 8 and alpha 0.42.
    elevation = std::clamp(elevation, 1.0, 4.0);
    scene.shadow(rect, radius, 6 * elevation, {0, 2 * elevation}, Color::rgb(0x000000).with_alpha(0.18 + 0.06 * elevation));
}

void soft_outline(Scene& scene, const Rect& rect, double radius, const Theme&) {
    // Insetting by 1 and shrinking the radius by 1 (never below 0) keeps the faint line on the
    // inside of the shape's own curve.
    scene.stroke_rounded_rect(rect.inset(1), std::max(0.0, radius - 1), 1, Color::rgb(0xFFFFFF).with_alpha(0.05));
}

void panel_border(Scene& scene, const Rect& rect, double radius, const Theme& theme) {
    scene.stroke_rounded_rect(rect, radius, 1, theme.colors.hairline);
}

void paint_image_cover(Scene& scene, const ImageRef& image, const Rect& rect, double radius) {
    // A null image reference records nothing.
    if (image) scene.image(image, rect, ImageFit::Cover, radius);
}

void draw_hover_tooltip(Scene& scene, TextRenderer& text, const Theme& theme, std::string_view label, const Rect& anchor,
                        const Rect& viewport) {
    if (label.empty()) return;
    constexpr double kSize = 12, kPadX = 8, kPadY = 5, kGap = 6;
    // Text width is capped at 320 and at the viewport width less padding and a margin, and never
    // falls below 20; a 200-wide viewport gives min(320, 176) = 176.
    double max_text = std::max(20.0, std::min(320.0, viewport.width - 2 * kPadX - 8));
    TextStyle style;
    style.size = kSize;
    style.max_width = max_text;
    auto shaped = text.shape(label, style);
    double w = shaped->width() + 2 * kPadX, h = shaped->height() + 2 * kPadY;
    double x = anchor.center().x - w / 2;
    double y = anchor.bottom() + kGap;
    // The pill normally sits below the anchor. It moves above only when it would overflow the
    // bottom and there is room above the anchor.
    if (y + h > viewport.bottom() && anchor.y - kGap - h >= viewport.y) y = anchor.y - kGap - h;
    // std::max keeps clamp's upper bound at or above the lower bound, so a pill wider than the
    // viewport pins to the left margin instead of giving clamp an inverted range.
    x = std::clamp(x, viewport.x + 4, std::max(viewport.x + 4, viewport.right() - w - 4));
    y = std::clamp(y, viewport.y + 4, std::max(viewport.y + 4, viewport.bottom() - h - 4));
    Rect pill{x, y, w, h};
    shadow(scene, pill, 6, 1);
    scene.fill_rounded_rect(pill, 6, theme.colors.tooltip_background);
    scene.text(shaped, {x + kPadX, y + kPadY}, theme.colors.tooltip_text);
}

void floating_drag_grip(Scene& scene, const Rect& rect, const Theme& theme) {
    Color dot = theme.colors.text_muted.with_alpha(0.8);
    Point c = rect.center();
    // The grip is two rows of three dots, 6 units apart across and 5 apart down, centred on the
    // rectangle.
    for (int row = 0; row < 2; ++row)
        for (int col = -1; col <= 1; ++col) scene.fill_circle({c.x + col * 6.0, c.y + (row - 0.5) * 5.0}, 1.4, dot);
}

}  // namespace orvo_ui
