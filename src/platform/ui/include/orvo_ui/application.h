#pragma once

#include <optional>
#include <string>
#include <vector>

#include "orvo_ui/access_node.h"
#include "orvo_ui/floating_surface.h"
#include "orvo_ui/geometry.h"
#include "orvo_ui/input_event.h"
#include "orvo_ui/operation.h"
#include "orvo_ui/semantic_action.h"
#include "orvo_ui/widget_tree.h"

namespace orvo_ui {

class Scene;
class TextRenderer;
class WidgetLayout;
class App;
struct Theme;

namespace persist {
class Store;
}

// What every per-frame call receives.
struct FrameContext {
    double now = 0;             // monotonic seconds
    Size window_size;           // logical pixels
    double scale_factor = 1.0;  // HiDPI: physical pixels per logical pixel
    double text_scale = 1.0;
    persist::Store* store = nullptr;  // the persisted store the launch opened, lent for this call
    App* app = nullptr;               // the running toolkit application (absent in shots)
};

struct EventContext {
    double now = 0;
    double scale_factor = 1.0;
    Size window_size;
    TextRenderer* text = nullptr;  // for caret placement in text inputs
    persist::Store* store = nullptr;
};

struct PaintContext {
    Scene& scene;
    TextRenderer& text;
    const Theme& theme;
    double now = 0;
    Size viewport;
    double scale_factor = 1.0;
};

// The interface an application implements; the toolkit calls it once per frame in this order:
// update, build, (layout) after_layout, paint. Input events, accessibility requests, semantic
// actions and operations arrive between frames. Every operation has a harmless default.
class Application {
public:
    virtual ~Application() = default;

    virtual void update(FrameContext&) {}
    // The widget tree for the current state; its nodes' rectangles come back in after_layout.
    virtual WidgetNode build(FrameContext&) { return WidgetNode::stack("root"); }
    virtual void after_layout(const WidgetLayout&, FrameContext&) {}
    // True when the event was used.
    virtual bool input_event(const InputEvent&, EventContext&) { return false; }
    virtual std::vector<std::string> handled_operation_kinds() const { return {}; }
    virtual std::string name() const { return "Application"; }
    virtual std::optional<Rect> viewport() const { return std::nullopt; }
    virtual bool has_overlay() const { return false; }
    virtual std::optional<AccessNode> accessibility_tree() { return std::nullopt; }
    virtual std::optional<Rect> accessible_node_rect(size_t) const { return std::nullopt; }
    virtual bool focus_accessible_node(size_t) { return false; }
    virtual bool semantic_action(const std::string& /*target_id*/, const SemanticAction&) { return false; }
    virtual OperationOutcome perform_operation(const Operation&) { return OperationOutcome::not_handled(); }
    // While true, pointer events keep going to the application even outside its widgets.
    virtual bool pointer_captured() const { return false; }
    // While true the loop runs at the display rate; otherwise it sleeps until an event.
    virtual bool is_busy() const { return false; }
    virtual std::optional<Rect> overlay_rect() const { return std::nullopt; }
    // Returns and clears the request to draw again (something the picture shows changed).
    virtual bool take_repaint_request() { return false; }
    virtual void paint(PaintContext&) {}

    // Floating surfaces: the card to show in a desktop window, if any, its painting, and the
    // toolkit's reports about it.
    virtual std::optional<FloatingSurfaceDescriptor> floating_surface() { return std::nullopt; }
    virtual void paint_floating_surface(const std::string& /*id*/, PaintContext&) {}
    virtual void floating_surface_report(const FloatingSurfaceReport&) {}
};

}  // namespace orvo_ui
