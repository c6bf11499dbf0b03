// Above everything else: the hover tooltip, then the open context menu.

#include <orvo_ui/scene.h>
#include <orvo_ui/text_renderer.h>
#include <orvo_ui/theme.h>

#include "app/views/app_view.h"
#include "app/views/views.h"

namespace chat::views {

using namespace orvo_ui;

void paint_menu_layer(const AppView& app, PaintContext& ctx) {
    Rect window{0, 0, ctx.viewport.width, ctx.viewport.height};
    if (!app.paint.menu) {
        app.paint.tooltips.tick(ctx.now);
        app.paint.tooltips.draw(ctx.scene, ctx.text, ctx.theme, window);
        return;
    }
    app.paint.menu->draw(ctx.scene, ctx.text, ctx.theme, ctx.now);
}

}  // namespace chat::views
