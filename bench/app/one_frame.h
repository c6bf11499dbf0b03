#pragma once

// One frame of the application as the toolkit's frame loop runs it: update, build, layout and
// paint, for the benchmarks that need a window's worth of state without a window.

#include <cstdlib>

#include <orvo_ui/clock.h>
#include <orvo_ui/scene.h>
#include <orvo_ui/state.h>
#include <orvo_ui/text_renderer.h>
#include <orvo_ui/theme.h>
#include <orvo_ui/widget_layout.h>

#include "app/chat_app.h"

inline orvo_ui::Scene paint_one_frame(chat::ChatApp& app, orvo_ui::FrameContext& frame, orvo_ui::State& state,
                                      orvo_ui::TextRenderer& text, const orvo_ui::Theme& theme) {
    frame.now = orvo_ui::clock::now();
    app.update(frame);
    orvo_ui::WidgetNode root = app.build(frame);
    if (!state.nodes.rebuild(root)) std::abort();
    auto layout = orvo_ui::compute_widget_layout(root, state.nodes, frame.window_size.width, frame.window_size.height);
    if (!layout) std::abort();
    app.after_layout(*layout, frame);
    orvo_ui::Scene scene;
    orvo_ui::PaintContext paint{scene, text, theme, frame.now, frame.window_size, 1.0};
    app.paint(paint);
    return scene;
}
