/*
 * Sizes and paints one attachment tile in a message row. Plain files and locked attachments get a
 * fixed-height card; images and videos get a picture area of bounded height with a caption
 * beneath. attachment_tile_height and paint_attachment_tile derive the same heights from the same
 * width and lock flag, so a height measured in advance matches the height painting returns.
 */
#include "app/views/attachment_tile.h"

#include <algorithm>

#include <orvo_ui/painters.h>
#include <orvo_ui/scene.h>
#include <orvo_ui/text_renderer.h>
#include <orvo_ui/theme.h>

#include "app/attachments/blob_uri.h"
#include "app/views/app_view.h"
#include "app/views/attachment_text.h"
#include "app/views/paint_helpers.h"

namespace chat::views {

using namespace orvo_ui;

namespace {

constexpr double kMaxTileWidth = 360;
constexpr double kCaptionHeight = 38;
constexpr double kCardHeight = 60;

// Anything but a File counts as visual.
bool is_visual(const Attachment& attachment) { return !std::holds_alternative<Attachment::File>(attachment.value); }

double picture_height(const Attachment& attachment, double width) {
    std::uint32_t w = 0, h = 0;
    if (const auto* image = std::get_if<Attachment::Image>(&attachment.value)) w = image->w, h = image->h;
    if (const auto* video = std::get_if<Attachment::Video>(&attachment.value)) w = video->w, h = video->h;
    // Missing dimensions fall back to a 16:9 frame. Example: width 360 with a 4000×3000 image
    // gives 270, clamped to 260; a 1000×200 banner gives 72, raised to 120.
    double ratio = (w > 0 && h > 0) ? static_cast<double>(h) / w : 9.0 / 16.0;
    return std::clamp(width * ratio, 120.0, 260.0);
}

}  // namespace

// Width is capped at kMaxTileWidth before the picture height is derived, as in painting. A
// 600-wide row with a 16:9 video gives 360 × 9/16 = 202.5, plus 38 for the caption.
double attachment_tile_height(const Attachment& attachment, double width, bool locked) {
    if (locked || !is_visual(attachment)) return kCardHeight;
    return picture_height(attachment, std::min(width, kMaxTileWidth)) + kCaptionHeight;
}

double paint_attachment_tile(const AppView& app, PaintContext& ctx, const Attachment& attachment, Point origin, double width,
                             bool locked) {
    const auto& colors = ctx.theme.colors;
    const std::string& name = attachment.name();
    double tile_width = std::min(width, kMaxTileWidth);
    // The locked card shows the attachment's name and a warning line, never the caption or detail
    // from attachment_caption.
    if (locked) {
        Rect card_rect{origin.x, origin.y, tile_width, kCardHeight};
        card(ctx.scene, card_rect, ctx.theme, 10);
        draw_centered(ctx, "🔒", {card_rect.x + 8, card_rect.y, 40, card_rect.height}, 20, kWeightRegular, colors.text);
        ctx.text.draw_text_weighted(ctx.scene, name, {card_rect.x + 54, card_rect.y + 10}, 14, kWeightSemibold,
                                    colors.text, card_rect.width - 64);
        ctx.text.draw_text(ctx.scene, "Access not granted", {card_rect.x + 54, card_rect.y + 32}, 12, colors.warning,
                           card_rect.width - 64);
        return kCardHeight;
    }
    AttachmentCaption caption = attachment_caption(attachment);
    if (!is_visual(attachment)) {
        Rect card_rect{origin.x, origin.y, tile_width, kCardHeight};
        card(ctx.scene, card_rect, ctx.theme, 10);
        draw_centered(ctx, caption.icon, {card_rect.x + 8, card_rect.y, 40, card_rect.height}, 22, kWeightRegular,
                      colors.text);
        ctx.text.draw_text_weighted(ctx.scene, caption.caption, {card_rect.x + 54, card_rect.y + 10}, 14,
                                    kWeightSemibold, colors.text, card_rect.width - 64);
        ctx.text.draw_text(ctx.scene, caption.detail, {card_rect.x + 54, card_rect.y + 32}, 12, colors.text_muted,
                           card_rect.width - 64);
        return kCardHeight;
    }
    // The background is filled first, so the image or placeholder draws on top of it.
    Rect picture{origin.x, origin.y, tile_width, picture_height(attachment, tile_width)};
    ctx.scene.fill_rounded_rect(picture, 10, colors.surface_raised);
    if (const auto* image = std::get_if<Attachment::Image>(&attachment.value)) {
        // An image not yet in the image store shows an icon and a pending label instead.
        if (ImageRef shown = app.paint.images.get(blob_uri(image->blob))) {
            paint_image_cover(ctx.scene, shown, picture, 10);
        } else {
            draw_centered(ctx, "🖼", {picture.x, picture.y + picture.height / 2 - 34, picture.width, 36}, 28,
                          kWeightRegular, colors.text_muted);
            draw_centered(ctx, pending_image_label(image->blob),
                          {picture.x, picture.y + picture.height / 2 + 4, picture.width, 20}, 13, kWeightRegular,
                          colors.text_muted);
        }
    } else {
        // Videos get a centred 52-pixel play badge over the plain background; no frame is drawn.
        Rect badge{picture.x + picture.width / 2 - 26, picture.y + picture.height / 2 - 26, 52, 52};
        ctx.scene.fill_circle(badge.center(), 26, Color::rgb(0x000000, 150));
        draw_centered(ctx, "▶", badge, 22, kWeightRegular, Color::rgb(0xFFFFFF));
    }
    // Drawn after the picture content so the outline sits on top of it.
    edge_outline(ctx.scene, picture, 10, colors.surface_raised);
    // The caption sits 4 below the picture and the detail 18 below that. The return adds
    // kCaptionHeight (38) rather than these offsets, matching attachment_tile_height.
    double y = picture.bottom() + 4;
    ctx.text.draw_text_weighted(ctx.scene, caption.caption, {origin.x, y}, 13, kWeightMedium, colors.text, tile_width);
    ctx.text.draw_text(ctx.scene, caption.detail, {origin.x, y + 18}, 12, colors.text_muted, tile_width);
    return picture.height + kCaptionHeight;
}

}  // namespace chat::views
