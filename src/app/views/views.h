#pragma once

// The painting side of the application: every function draws one part of the window from the
// application's state and appends the hit regions of what it drew. ChatApp::paint calls
// paint_window once per frame, after the layout flags and flaps are up to date.
//
// Views read the state through an AppView and write only what painting itself owns (its
// PaintState): the text inputs' laid-out rectangles, the image store's loading, the message
// list's scroll and row heights, the tooltip's and menu's animation.

#include <orvo_ui/application.h>
#include <orvo_ui/geometry.h>

#include "app/hit_region.h"
#include "app/views/app_view.h"


namespace chat::views {

// Fixed geometry (logical pixels).
inline constexpr double kRailWidth = 64;
inline constexpr double kChannelColumnWidth = 248;
inline constexpr double kSidebarWidth = kRailWidth + kChannelColumnWidth;
inline constexpr double kHeaderHeight = 60;
inline constexpr double kSidePanelWidth = 360;

// The whole window: sidebar (sliding with the left flap; over the conversation in the narrow
// layout), conversation with its composer, then the overlays on top.
void paint_window(const AppView& app, orvo_ui::PaintContext& ctx, HitRegions& regions);

// The rail, channel list and identity bar inside `area`.
void paint_sidebar(const AppView& app, orvo_ui::PaintContext& ctx, HitRegions& regions, orvo_ui::Rect area);
// Header, message list and composer of the selected channel inside `area`.
void paint_conversation(const AppView& app, orvo_ui::PaintContext& ctx, HitRegions& regions, orvo_ui::Rect area);
// The composer bar (or the view-only banner) with the status line above it, inside `area`.
void paint_composer(const AppView& app, orvo_ui::PaintContext& ctx, HitRegions& regions, orvo_ui::Rect area);
// Height the composer area wants at `width`.
double composer_height(const AppView& app, orvo_ui::PaintContext& ctx, double width);
// The attachment tray, the emoji picker and the edit history popover, each over a backdrop.
void paint_overlays(const AppView& app, orvo_ui::PaintContext& ctx, HitRegions& regions);
// The side panel inside `area`: the thread panel while a thread is open, else the people panel.
void paint_side_panel(const AppView& app, orvo_ui::PaintContext& ctx, HitRegions& regions, orvo_ui::Rect area);
// Width of the side panel beside (or over) a conversation area `width` wide.
double side_panel_width(const AppView& app, double width);
// The inbox's conversations in the sidebar column from `top`; returns the y below them.
double paint_inbox(const AppView& app, orvo_ui::PaintContext& ctx, HitRegions& regions, orvo_ui::Rect column, double top);
// The hover tooltip and the open context menu, above everything.
void paint_menu_layer(const AppView& app, orvo_ui::PaintContext& ctx);

}  // namespace chat::views
