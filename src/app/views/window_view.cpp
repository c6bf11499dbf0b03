#include <algorithm>

#include <orvo_ui/painters.h>
#include <orvo_ui/scene.h>
#include <orvo_ui/text_renderer.h>
#include <orvo_ui/theme.h>

#include "app/views/app_view.h"
#include "app/views/views.h"

namespace chat::views {

using namespace orvo_ui;

namespace {

constexpr double kDamageBannerHeight = 32;

void dim(PaintContext& ctx, const Rect& area, double amount) {
    ctx.scene.fill_rect(area, ctx.theme.colors.scrim.with_alpha(ctx.theme.colors.scrim.a * amount));
}

}  // namespace

void paint_window(const AppView& app, PaintContext& ctx, HitRegions& regions) {
    const AppView& state = app;
    Rect window{0, 0, ctx.viewport.width, ctx.viewport.height};
    ctx.scene.fill_rect(window, ctx.theme.colors.background);
    double drawer = std::clamp(state.overlays.left_flap.value(), 0.0, 1.0);
    double panel = std::clamp(state.overlays.right_flap.value(), 0.0, 1.0);
    double sidebar_width = std::min(kSidebarWidth, window.width);
    Rect sidebar{-sidebar_width * (1 - drawer), 0, sidebar_width, window.height};

    // In the narrow layout the drawer slides over the conversation, which keeps the whole width;
    // otherwise the sidebar is a column.
    Rect content = window;
    if (!state.layout.narrow) {
        if (drawer > 0) paint_sidebar(app, ctx, regions, sidebar);
        content.x = std::max(0.0, sidebar.right());
        content.width = std::max(0.0, window.width - content.x);
    }
    // The side panel is a column beside the conversation, or lies over it in the compact layout.
    double panel_width = side_panel_width(app, content.width);
    Rect conversation = content;
    if (!state.layout.compact) conversation.width = std::max(0.0, content.width - panel_width * panel);
    // Part of the stored workspace could not be read: a banner above the conversation says so.
    if (const auto& damage = app.store_damage) {
        Rect banner{conversation.x, conversation.y, conversation.width, std::min(kDamageBannerHeight, conversation.height)};
        ctx.scene.fill_rect(banner, ctx.theme.colors.warning.with_alpha(0.18));
        ctx.text.draw_text_weighted(ctx.scene, "⚠ " + *damage, {banner.x + 16, banner.y + 8}, 13, kWeightMedium,
                                    ctx.theme.colors.text, std::max(0.0, banner.width - 32));
        conversation.y += banner.height;
        conversation.height -= banner.height;
    }
    paint_conversation(app, ctx, regions, conversation);
    if (panel > 0) {
        if (state.layout.compact) {
            dim(ctx, window, panel);
            if (state.overlays.right_flap.override_state() == FlapOverride::Open)
                regions.push(window, hit::Dismiss{}, AccessNode());
            shadow(ctx.scene, {content.right() - panel_width * panel, 0, panel_width, window.height}, 0, 3);
        }
        const Rect side_panel{content.right() - panel_width * panel, 0, panel_width, window.height};
        if (state.layout.compact) regions.push(side_panel, hit::Surface{}, AccessNode());
        paint_side_panel(app, ctx, regions, side_panel);
    }
    if (state.layout.narrow && drawer > 0) {
        dim(ctx, window, drawer);
        if (state.overlays.left_flap.override_state() == FlapOverride::Open)
            regions.push(window, hit::Dismiss{}, AccessNode());
        shadow(ctx.scene, sidebar, 0, 3);
        regions.push(sidebar, hit::Surface{}, AccessNode());
        paint_sidebar(app, ctx, regions, sidebar);
    }
    paint_overlays(app, ctx, regions);
    // The control the focus key moved to, ringed so a keyboard user sees where Enter goes.
    if (app.focus_ring) ctx.scene.stroke_rounded_rect(app.focus_ring->inset(-2), 6, 2, ctx.theme.colors.focus_ring);
    paint_menu_layer(app, ctx);
}

}  // namespace chat::views
