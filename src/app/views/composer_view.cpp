/*
 * Sizes and paints the message composer at the bottom of the conversation. There is an optional
 * attachment status line on top. Below it sits either a view-only banner, when the user lacks the
 * Change permission, or a rounded bar holding the shared composer input between the attach, emoji
 * and send buttons. composer_height and paint_composer take the same vertical steps, so the space
 * the caller reserves matches what is painted.
 */
#include <algorithm>

#include <orvo_ui/painters.h>
#include <orvo_ui/permission_context.h>
#include <orvo_ui/scene.h>
#include <orvo_ui/text_renderer.h>
#include <orvo_ui/theme.h>

#include "app/views/app_view.h"
#include "app/views/display_text.h"
#include "app/views/paint_helpers.h"
#include "app/views/views.h"

namespace chat::views {

using namespace orvo_ui;

namespace {

constexpr double kStatusHeight = 26;
constexpr double kBannerHeight = 56;
constexpr double kBarPad = 16;
constexpr double kButton = 34;

// Without Change, both the height and the painting use the banner instead of the bar.
bool view_only(const AppView& app) { return !app.permissions.check(Permission::Change); }

// The width given to the input for measuring is the bar width minus three buttons and 24 of gaps,
// never below 80. For example, width 400 gives 400 - 32 - 102 - 24 = 242.
double input_width(double width) { return std::max(80.0, width - 2 * kBarPad - 3 * kButton - 24); }

Color status_color(const Theme& theme, std::string_view status) {
    switch (status_tone(status)) {
        case StatusTone::Error: return theme.colors.danger;
        case StatusTone::Warning: return theme.colors.warning;
        default: return theme.colors.text_muted;
    }
}

}  // namespace

double composer_height(const AppView& app, PaintContext& ctx, double width) {
    double status = app.attachments.status() ? kStatusHeight : 0;
    // The banner plus 12 above and below; the input is not measured.
    if (view_only(app)) return status + kBannerHeight + 2 * 12;
    double input = app.input.composer.desired_height(ctx.text, input_width(width));
    // The bar is never shorter than a button plus 8. For example, with no status and a 20-high
    // input the height is 42 + 24 = 66.
    return status + std::max(input, kButton + 8) + 2 * 12;
}

void paint_composer(const AppView& app, PaintContext& ctx, HitRegions& regions, Rect area) {
    const auto& colors = ctx.theme.colors;
    double y = area.y;
    if (const auto& status = app.attachments.status()) {
        Color color = status_color(ctx.theme, *status);
        StatusTone tone = status_tone(*status);
        // Error and warning statuses get a warning sign in front, and only info is drawn at
        // regular weight.
        std::string shown = (tone == StatusTone::Error ? "⚠ " : tone == StatusTone::Warning ? "⚠ " : "") + *status;
        ctx.text.draw_text_weighted(ctx.scene, shown, {area.x + kBarPad + 4, y + 4}, 13,
                                    tone == StatusTone::Info ? kWeightRegular : kWeightMedium, color,
                                    area.width - 2 * kBarPad);
        y += kStatusHeight;
    }
    Rect bar{area.x + kBarPad, y + 10, area.width - 2 * kBarPad, area.bottom() - y - 22};
    if (view_only(app)) {
        card(ctx.scene, bar, ctx.theme, 12);
        draw_centered(ctx, "🔒 View-only access to this workspace", bar, 14, kWeightMedium, colors.text_muted);
        return;
    }
    ctx.scene.fill_rounded_rect(bar, 12, colors.surface);
    soft_outline(ctx.scene, bar, 12, ctx.theme);
    // The buttons sit 4 above the bar's bottom edge, so a taller multi-line input grows the bar
    // upward while they stay at the bottom.
    double cy = bar.y + bar.height - kButton / 2 - 4;
    Rect attach{bar.x + 6, cy - kButton / 2, kButton, kButton};
    Rect send{bar.right() - 6 - kButton, attach.y, kButton, kButton};
    Rect emoji{send.x - 4 - kButton, attach.y, kButton, kButton};
    ctx.scene.fill_rounded_rect(attach, kButton / 2, colors.surface_hover);
    draw_centered(ctx, "+", attach, 20, kWeightRegular, colors.text);
    draw_centered(ctx, "🙂", emoji, 18, kWeightRegular, colors.text);
    bool empty = app.input.composer.text().empty();
    // An empty draft shows a muted send button, but its region is still registered.
    ctx.scene.fill_rounded_rect(send, kButton / 2, empty ? colors.surface_hover : colors.accent);
    draw_centered(ctx, "➤", send, 16, kWeightRegular, empty ? colors.text_muted : colors.on_accent);

    auto& input = app.paint.composer;
    // The field fills the gap between the attach and emoji buttons, clamped to 0 on very narrow
    // bars.
    Rect field{attach.right() + 6, bar.y + 4, std::max(0.0, emoji.x - attach.right() - 10), bar.height - 8};
    input.apply_layout_external(field);
    input.draw(ctx.scene, ctx.text, ctx.theme);
    add_region(regions, field, hit::FocusMain{}, "chat.composer", "Message composer", AccessRole::MultiLineTextField,
               input.focused());
    add_region(regions, attach, hit::Attach{}, "chat.attach", "Attach a workspace file", AccessRole::Button);
    add_region(regions, emoji, hit::ComposerEmoji{}, "chat.composer-emoji", "Insert emoji", AccessRole::Button);
    add_region(regions, send, hit::Send{}, "chat.send", "Send message", AccessRole::Button);
}

}  // namespace chat::views
