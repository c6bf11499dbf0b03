/*
 * Paints the modal overlays: the attachment tray, the emoji picker and the edit-history popover.
 * paint_overlays returns early when none is open. Otherwise it lays one full-window scrim with a
 * Dismiss region, then paints edit history, the emoji picker and the tray in that order. Each card
 * then pushes its own Surface region after the backdrop's. place_popover keeps the two anchored
 * popovers inside the window, while the tray places itself above the composer.
 */
#include <algorithm>

#include <orvo_ui/format.h>
#include <orvo_ui/painters.h>
#include <orvo_ui/scene.h>
#include <orvo_ui/text_renderer.h>
#include <orvo_ui/theme.h>

#include "app/views/app_view.h"
#include "app/views/display_text.h"
#include "app/views/emoji_palette.h"
#include "app/views/paint_helpers.h"
#include "app/views/time_labels.h"
#include "app/views/tray_contents.h"
#include "app/views/views.h"

namespace chat::views {

using namespace orvo_ui;

namespace {

// The scrim and its Dismiss region both span the whole viewport. The region carries an empty
// accessibility node.
void paint_backdrop(PaintContext& ctx, HitRegions& regions) {
    Rect all{0, 0, ctx.viewport.width, ctx.viewport.height};
    ctx.scene.fill_rect(all, ctx.theme.colors.scrim);
    regions.push(all, hit::Dismiss{}, AccessNode());
}

// Anchors a popover of `size` at `anchor`, kept inside the window.
Rect place_popover(PaintContext& ctx, Point anchor, Size size) {
    // x is clamped to stay 8 from each side. The max(8, …) keeps the range valid when the popover
    // is wider than the window. Example: viewport 400 and width 500 give an upper bound of max(8,
    // -108) = 8, so x = 8.
    double x = std::clamp(anchor.x, 8.0, std::max(8.0, ctx.viewport.width - size.width - 8));
    double y = anchor.y + 4;
    // The popover goes 4 below the anchor. If that would cross 8 from the bottom, it flips to end
    // 4 above the anchor, and is then clamped like x.
    if (y + size.height > ctx.viewport.height - 8) y = anchor.y - size.height - 4;
    y = std::clamp(y, 8.0, std::max(8.0, ctx.viewport.height - size.height - 8));
    return {x, y, size.width, size.height};
}

void paint_tray(const AppView& app, PaintContext& ctx, HitRegions& regions) {
    const auto& colors = ctx.theme.colors;
    TrayContents tray = tray_contents(app);
    size_t limit = tray_tile_limit(ctx.text.text_scale());
    size_t shown = std::min(limit, tray.files.size());
    constexpr double kTile = 150;
    constexpr double kGap = 12;
    // Uses up to three columns, and at least one even when no tile shows, so the division stays
    // defined. Rows round up: 4 tiles give 3 columns and 2 rows.
    size_t columns = std::max<size_t>(1, std::min<size_t>(3, shown));
    size_t rows = shown == 0 ? 0 : (shown + columns - 1) / columns;
    // The width is at least 420, else the tiles and gaps plus 16, but never more than the viewport
    // less 32. Example: 3 columns give 3·162 + 12 + 16 = 514.
    double width = std::min(ctx.viewport.width - 32, std::max(420.0, columns * (kTile + kGap) + kGap + 16));
    const auto& status = app.attachments.status();
    // The height adds 64 for the title band, then either 60 for the empty text or 206 per row
    // (tile, caption, gap), then 28 each for the "more" line and the status, then 12. Example: 4
    // files, no status, limit 6 give 64 + 412 + 12 = 488.
    double height = 64 + (rows == 0 ? 60 : rows * (kTile + 44 + kGap)) + (tray.files.size() > shown ? 28 : 0) +
                    (status ? 28 : 0) + 12;
    // Above the composer, near the "+" button.
    double bottom = ctx.viewport.height - 90;
    // The left edge follows the sidebar flap's current value, scaled by the sidebar width, plus
    // 16, clamped into the window. A narrow layout centres the card instead.
    double left = std::clamp(kSidebarWidth * app.overlays.left_flap.value() + 16, 8.0,
                             std::max(8.0, ctx.viewport.width - width - 8));
    if (app.layout.narrow) left = std::max(8.0, (ctx.viewport.width - width) / 2);
    // The card ends 90 above the window bottom, but its top never goes above 8.
    Rect rect{left, std::max(8.0, bottom - height), width, height};
    card(ctx.scene, rect, ctx.theme, 14);
    regions.push(rect, hit::Surface{}, AccessNode());
    std::string title = "Share a file (" + std::to_string(tray.files.size()) + ")";
    ctx.text.draw_text_weighted(ctx.scene, title, {rect.x + 20, rect.y + 18}, 16, kWeightBold, colors.text,
                                rect.width - 40);
    double y = rect.y + 56;
    // The status line shows inside the card too, since the backdrop dims the one by the composer.
    if (status) {
        StatusTone tone = status_tone(*status);
        Color color = tone == StatusTone::Error     ? colors.danger
                      : tone == StatusTone::Warning ? colors.warning
                                                    : colors.text_muted;
        // The status sits 34 above the card's bottom. When it shows, the "more" line moves up to
        // 62.
        ctx.text.draw_text_weighted(ctx.scene, *status, {rect.x + 20, rect.bottom() - 34}, 13, kWeightMedium, color,
                                    rect.width - 40);
    }
    // With no tiles, the card shows either the loading text or the directory, and returns before
    // any tiles or the "more" line.
    if (shown == 0) {
        std::string text = tray.loading ? "Loading attachments…" : "No attachments in " + tray.directory;
        ctx.text.draw_text(ctx.scene, text, {rect.x + 20, y + 16}, 14, colors.text_muted, rect.width - 40);
        return;
    }
    for (size_t i = 0; i < shown; ++i) {
        const TrayTile& file = tray.files[i];
        // Tile i goes in column i % columns and row i / columns. For example, i = 4 with 3 columns
        // lands in row 1, column 1.
        Rect tile{rect.x + 16 + (i % columns) * (kTile + kGap), y + (i / columns) * (kTile + 44 + kGap), kTile,
                  kTile + 44};
        Rect picture{tile.x, tile.y, tile.width, kTile};
        ctx.scene.fill_rounded_rect(picture, 10, colors.surface_hover);
        if (file.video) {
            draw_centered(ctx, "🎬", picture, 40, kWeightRegular, colors.text);
        } else if (file.image) {
            // When the image cache yields an empty reference, a placeholder glyph stands in for
            // the picture.
            ImageRef image = app.paint.images.get(file.image_uri);
            if (image)
                paint_image_cover(ctx.scene, image, picture, 10);
            else
                draw_centered(ctx, "🖼", picture, 40, kWeightRegular, colors.text_muted);
        } else {
            draw_centered(ctx, "📄", picture, 40, kWeightRegular, colors.text);
        }
        ctx.text.draw_text_weighted(ctx.scene, file.name, {tile.x + 2, picture.bottom() + 6}, 13, kWeightMedium,
                                    colors.text, tile.width - 4);
        ctx.text.draw_text(ctx.scene, format::bytes(file.size), {tile.x + 2, picture.bottom() + 24}, 12,
                           colors.text_muted, tile.width - 4);
        auto slash = file.path.find_last_of('/');
        // The label uses the last path segment. A path ending in '/' gives an empty segment, which
        // falls back to the whole path.
        std::string leaf = slash == std::string::npos ? file.path : file.path.substr(slash + 1);
        if (leaf.empty()) leaf = file.path;
        add_region(regions, tile, hit::AttachPick{file.path}, "chat.attach-pick:" + file.path, "Attach " + leaf,
                   AccessRole::Button);
    }
    if (tray.files.size() > shown) {
        std::string more = "+" + std::to_string(tray.files.size() - shown) + " more in the workspace";
        ctx.text.draw_text(ctx.scene, more, {rect.x + 20, rect.bottom() - (status ? 62 : 36)}, 13, colors.text_muted,
                           rect.width - 40);
    }
}

// The card is 12 cells wide, matching each section's 12 emoji. Its height covers the 48-unit title
// band, the frequent row, one label-and-cell band per section, and padding.
void paint_emoji_picker(const AppView& app, PaintContext& ctx, HitRegions& regions) {
    const auto& colors = ctx.theme.colors;
    constexpr double kCell = 36;
    constexpr double kPad = 14;
    double width = kPad * 2 + 12 * kCell;
    double height = 48 + (20 + kCell) + kEmojiSections.size() * (22 + kCell) + kPad;
    Point anchor{ctx.viewport.width - width - 24, ctx.viewport.height - 80 - height};
    // Reacting to a message: next to the "☺" chip that was clicked, where it stays.
    if (app.input.emoji.anchor) anchor = *app.input.emoji.anchor;
    Rect rect = place_popover(ctx, anchor, {width, height});
    card(ctx.scene, rect, ctx.theme, 14);
    regions.push(rect, hit::Surface{}, AccessNode());
    ctx.text.draw_text_weighted(ctx.scene, "Emoji", {rect.x + kPad, rect.y + 14}, 15, kWeightBold, colors.text);
    double y = rect.y + 48;
    // paint_row takes any array type, so it serves both the 6-entry frequent row and the 12-entry
    // sections. It advances the shared y.
    auto paint_row = [&](std::string_view title, const auto& emoji) {
        ctx.text.draw_text_weighted(ctx.scene, title, {rect.x + kPad, y}, 11, kWeightBold, colors.text_muted);
        y += 20;
        double x = rect.x + kPad;
        for (std::string_view e : emoji) {
            Rect cell{x, y, kCell, kCell};
            draw_centered(ctx, e, cell, 20, kWeightRegular, colors.text);
            std::string text(e);
            add_region(regions, cell, hit::EmojiChoice{text}, "chat.emoji-choice:" + text, "Choose " + text,
                       AccessRole::Button);
            x += kCell;
        }
        y += kCell + 2;
    };
    paint_row("Frequent", kFrequentEmoji);
    for (const EmojiSection& section : kEmojiSections) paint_row(section.title, section.emoji);
}

// Looks the message up by id, with the last match winning. If the message is gone, the function
// returns after the backdrop has already been painted.
void paint_edit_history(const AppView& app, PaintContext& ctx, HitRegions& regions) {
    const auto& colors = ctx.theme.colors;
    const auto& popover = *app.input.edit_history;
    const Message* message = nullptr;
    for (const Message& m : app.model.messages)
        if (m.id == popover.msg) message = &m;
    if (!message) return;
    // The time rule only affects the version labels: a live view uses the local clock, otherwise a
    // fixed rule.
    TimeRule times = app.live ? TimeRule::local_now() : TimeRule::fixed();
    constexpr size_t kMaxVersions = 8;
    constexpr double kWidth = 360;
    struct Version {
        std::string label;
        std::string text;
    };
    std::vector<Version> versions{{"Now · " + times.time_of_day(message->ts), message->text}};
    // The current text comes first, labelled "Now". Earlier texts follow newest first, taken from
    // the end of history, until 8 versions in all.
    for (auto it = message->history.rbegin(); it != message->history.rend() && versions.size() < kMaxVersions; ++it)
        versions.push_back({"Edited · " + times.time_of_day(it->ts), it->text});
    TextStyle style;
    style.size = 13;
    style.max_width = kWidth - 32;
    style.wrap = true;
    style.max_lines = 3;
    double height = 48;
    std::vector<std::shared_ptr<const ShapedText>> shaped;
    for (const Version& v : versions) {
        // Each text is shaped once, wrapped to at most 3 lines. The same shape both sizes the card
        // and is painted.
        shaped.push_back(ctx.text.shape(v.text, style));
        height += 20 + shaped.back()->height() + 10;
    }
    Rect rect = place_popover(ctx, popover.anchor, {kWidth, height});
    card(ctx.scene, rect, ctx.theme, 12);
    regions.push(rect, hit::Surface{}, AccessNode());
    ctx.text.draw_text_weighted(ctx.scene, "Edit history", {rect.x + 16, rect.y + 14}, 15, kWeightBold, colors.text);
    double y = rect.y + 48;
    for (size_t i = 0; i < versions.size(); ++i) {
        ctx.text.draw_text_weighted(ctx.scene, versions[i].label, {rect.x + 16, y}, 12, kWeightSemibold,
                                    i == 0 ? colors.accent : colors.text_muted);
        y += 20;
        ctx.scene.text(shaped[i], {rect.x + 16, y}, colors.text);
        y += shaped[i]->height() + 10;
    }
}

}  // namespace

void paint_overlays(const AppView& app, PaintContext& ctx, HitRegions& regions) {
    const AppView& state = app;
    // One backdrop under the topmost overlay; Dismiss closes them one at a time.
    bool tray = app.attachments.picker_open();
    bool any = tray || state.input.emoji.open || state.input.edit_history.has_value();
    if (!any) return;
    paint_backdrop(ctx, regions);
    if (state.input.edit_history) paint_edit_history(app, ctx, regions);
    if (state.input.emoji.open) paint_emoji_picker(app, ctx, regions);
    if (tray) paint_tray(app, ctx, regions);
}

}  // namespace chat::views
