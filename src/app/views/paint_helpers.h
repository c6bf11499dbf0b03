#pragma once

// Small drawing helpers shared by the views.

#include <string>
#include <string_view>

#include <orvo_ui/application.h>
#include <orvo_ui/color.h>
#include <orvo_ui/geometry.h>
#include <orvo_ui/rich_text_layout.h>

#include "app/hit_region.h"
#include "doc/read_model_records.h"

namespace chat::views {

// Draws `text` centred in `rect` (one line); returns its width.
double draw_centered(orvo_ui::PaintContext& ctx, std::string_view text, const orvo_ui::Rect& rect, double size,
                     int weight, const orvo_ui::Color& color);
// A pill with `text` centred; its width fits the text (at least `min_width`). Returns the rect.
orvo_ui::Rect draw_pill(orvo_ui::PaintContext& ctx, std::string_view text, orvo_ui::Point top_left, double height,
                        double size, const orvo_ui::Color& fill, const orvo_ui::Color& color, double min_width = 0);
// A pill anchored at its right edge instead.
orvo_ui::Rect draw_pill_right(orvo_ui::PaintContext& ctx, std::string_view text, double right, double top,
                              double height, double size, const orvo_ui::Color& fill, const orvo_ui::Color& color);

// Pushes a region with its accessibility node.
void add_region(HitRegions& regions, const orvo_ui::Rect& rect, HitTarget target, std::string id, std::string label,
                orvo_ui::AccessRole role, bool state = false);

// Avatar initials of a person, "?" for an unknown one.
std::string initials_or_unknown(const std::string& initials, bool known);

// A message's text at `size` with its mentions highlighted.
orvo_ui::RichTextLayout message_body_layout(const orvo_ui::PaintContext& ctx, const Message& message, double size);

}  // namespace chat::views
