#pragma once

#include <string_view>

#include "orvo_ui/color.h"
#include "orvo_ui/geometry.h"
#include "orvo_ui/image.h"

namespace orvo_ui {

class Scene;
class TextRenderer;
struct Theme;

// Small drawing helpers shared by the views: surfaces, edges and overlays.

// A raised card: soft shadow, surface fill and a hairline edge.
void card(Scene& scene, const Rect& rect, const Theme& theme, double radius = 12);
// The colour of a hairline edge drawn on `surface` (light on dark surfaces, dark on light).
Color edge_on(const Color& surface);
// A one-pixel outline in the edge colour of `surface`.
void edge_outline(Scene& scene, const Rect& rect, double radius, const Color& surface);
// A horizontal hairline from `from`, `length` long (vertical when `vertical`).
void separator(Scene& scene, Point from, double length, const Theme& theme, bool vertical = false);
// A drop shadow under a rounded rectangle; `elevation` 1 (close) to 4 (floating).
void shadow(Scene& scene, const Rect& rect, double radius, double elevation = 2);
// A faint inner outline that lifts a surface off a similar background.
void soft_outline(Scene& scene, const Rect& rect, double radius, const Theme& theme);
// The border of a panel or popover.
void panel_border(Scene& scene, const Rect& rect, double radius, const Theme& theme);
// A picture scaled to cover `rect` (cropped, centred), with rounded corners.
void paint_image_cover(Scene& scene, const ImageRef& image, const Rect& rect, double radius = 0);
// A tooltip pill under `anchor` (above it when there is no room), kept inside `viewport`.
void draw_hover_tooltip(Scene& scene, TextRenderer& text, const Theme& theme, std::string_view label,
                        const Rect& anchor, const Rect& viewport);
// The grip of a draggable floating card: two rows of dots centred in `rect`.
void floating_drag_grip(Scene& scene, const Rect& rect, const Theme& theme);

}  // namespace orvo_ui
