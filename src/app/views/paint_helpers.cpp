/*
 * Drawing helpers shared by the views: centred one-line text, rounded pills sized to their text,
 * hit regions with accessibility nodes, an avatar-initials fallback, and message bodies with
 * highlighted mentions. The pill helpers measure the text for their width, then centre it through
 * draw_centered.
 */
#include "app/views/paint_helpers.h"

#include <algorithm>

#include <orvo_ui/colors.h>
#include <orvo_ui/scene.h>
#include <orvo_ui/text_renderer.h>
#include <orvo_ui/theme.h>

namespace chat::views {

using namespace orvo_ui;

double draw_centered(PaintContext& ctx, std::string_view text, const Rect& rect, double size, int weight,
                     const Color& color) {
    TextStyle style;
    style.size = size;
    style.weight = weight;
    style.max_width = rect.width;
    auto shaped = ctx.text.shape(text, style);
    // Centres by the shaped size. For example, a 40-wide text in a 100-wide rect starts 30 in.
    Point origin{rect.x + (rect.width - shaped->width()) / 2, rect.y + (rect.height - shaped->height()) / 2};
    ctx.scene.text(shaped, origin, color);
    return shaped->width();
}

Rect draw_pill(PaintContext& ctx, std::string_view text, Point top_left, double height, double size, const Color& fill,
               const Color& color, double min_width) {
    // Padding totals 0.8 × height, about 0.4 × height per side. Example: height 18 and text 12
    // give 12 + 14.4 = 26.4.
    double width = std::max(min_width, ctx.text.measure(text, size) + height * 0.8);
    Rect rect{top_left.x, top_left.y, width, height};
    // A corner radius of half the height gives fully round ends.
    ctx.scene.fill_rounded_rect(rect, height / 2, fill);
    draw_centered(ctx, text, rect, size, kWeightMedium, color);
    return rect;
}

Rect draw_pill_right(PaintContext& ctx, std::string_view text, double right, double top, double height, double size,
                     const Color& fill, const Color& color) {
    // Uses the same width rule as draw_pill, with the height as the minimum, so a one-digit count
    // is at least a circle. Passing that width as min_width makes draw_pill use exactly this
    // width, so the pill's right edge lands on `right`.
    double width = std::max(height, ctx.text.measure(text, size) + height * 0.8);
    return draw_pill(ctx, text, {right - width, top}, height, size, fill, color, width);
}

void add_region(HitRegions& regions, const Rect& rect, HitTarget target, std::string id, std::string label,
                AccessRole role, bool state) {
    // The accessibility node reuses the hit rect as its bounds.
    regions.push(rect, std::move(target), AccessNode(std::move(id), std::move(label), role, state, rect));
}

std::string initials_or_unknown(const std::string& initials, bool known) {
    if (!known) return "?";
    return initials;
}

RichTextLayout message_body_layout(const PaintContext& ctx, const Message& message, double size) {
    const auto& colors = ctx.theme.colors;
    RichTextLayout layout(message.text, size, colors.text);
    for (const Mention& mention : message.mentions) {
        RichSpan span;
        span.start = static_cast<size_t>(mention.start);
        // Each mention becomes a semibold span from start to start + len, with the theme's mention
        // colours.
        span.end = static_cast<size_t>(mention.start + mention.len);
        span.color = colors.mention_text;
        span.background = colors.mention_background;
        span.weight = kWeightSemibold;
        layout.add_span(span);
    }
    return layout;
}

}  // namespace chat::views
