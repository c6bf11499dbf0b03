#pragma once

// The attachment tile of a message row: a picture, a video card or a file card.

#include <orvo_ui/application.h>
#include <orvo_ui/geometry.h>

#include "records/attachment.h"

#include "app/views/app_view.h"

namespace chat::views {

// Height of the tile (captions included) at `width`.
double attachment_tile_height(const Attachment& attachment, double width, bool locked);
// Paints the tile with its top-left at `origin`; returns its height.
double paint_attachment_tile(const AppView& app, orvo_ui::PaintContext& ctx, const Attachment& attachment,
                             orvo_ui::Point origin, double width, bool locked);

}  // namespace chat::views
