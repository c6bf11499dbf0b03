// Above everything else: the hover tooltip, then the open context menu.

#include <orvo_ui/scene.h>
#include <orvo_ui/text_renderer.h>
#include <orvo_ui/theme.h>

#include "app/chat_app.h"
#include "app/views/views.h"

namespace chat::views {

using namespace orvo_ui;

void paint_menu_layer(ChatApp& app, PaintContext& ctx) {
    OverlayState& overlays = app.state_mut().overlays;
    Rect window{0, 0, ctx.viewport.width, ctx.viewport.height};
    if (!overlays.menu) {
        overlays.tooltips.tick(ctx.now);
        overlays.tooltips.draw(ctx.scene, ctx.text, ctx.theme, window);
        return;
    }
    overlays.menu->menu.draw(ctx.scene, ctx.text, ctx.theme, ctx.now);
}

}  // namespace chat::views
