#include <algorithm>

#include <orvo_ui/painters.h>
#include <orvo_ui/scene.h>
#include <orvo_ui/theme.h>

#include "app/chat_app.h"
#include "app/views/views.h"

namespace chat::views {

using namespace orvo_ui;

void paint_window(ChatApp& app, PaintContext& ctx, HitRegions& regions) {
    const auto& state = app.state();
    Rect window{0, 0, ctx.viewport.width, ctx.viewport.height};
    ctx.scene.fill_rect(window, ctx.theme.colors.background);
    double drawer = std::clamp(state.overlays.left_flap.value(), 0.0, 1.0);
    double sidebar_width = std::min(kSidebarWidth, window.width);
    Rect sidebar{-sidebar_width * (1 - drawer), 0, sidebar_width, window.height};
    if (state.layout.narrow) {
        // The drawer slides over the conversation, which keeps the whole width.
        paint_conversation(app, ctx, regions, window);
        if (drawer > 0) {
            ctx.scene.fill_rect(window, ctx.theme.colors.scrim.with_alpha(ctx.theme.colors.scrim.a * drawer));
            if (state.overlays.left_flap.override_state() == FlapOverride::Open)
                regions.push(window, hit::Dismiss{}, AccessNode());
            shadow(ctx.scene, sidebar, 0, 3);
            paint_sidebar(app, ctx, regions, sidebar);
        }
    } else {
        double conversation_left = sidebar.right();
        if (drawer > 0) paint_sidebar(app, ctx, regions, sidebar);
        paint_conversation(app, ctx, regions,
                           {conversation_left, 0, std::max(0.0, window.width - conversation_left), window.height});
    }
    paint_overlays(app, ctx, regions);
}

}  // namespace chat::views
