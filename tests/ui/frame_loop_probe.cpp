// A tiny application that prints the toolkit's calls, for the frame-loop test (run under Xvfb).
#include <iostream>

#include "orvo_ui/app.h"
#include "orvo_ui/launch.h"
#include "orvo_ui/scene.h"
#include "orvo_ui/widget_layout.h"

using namespace orvo_ui;

namespace {

// Prints one line per toolkit callback so the frame-loop test can compare the exact order of
// calls.
class Probe : public Application {
public:
    void update(FrameContext& ctx) override {
        // The test expects store=no and app=yes here, since this config sets no persistence
        // opener.
        std::cout << "update " << ctx.window_size.width << "x" << ctx.window_size.height << " store="
                  << (ctx.store ? "yes" : "no") << " app=" << (ctx.app ? "yes" : "no") << "\n";
    }
    WidgetNode build(FrameContext&) override {
        std::cout << "build\n";
        WidgetNode root = WidgetNode::column("root");
        // A fixed 100 px tall child that fills the width; in the 400x300 window after_layout
        // reports 400x100.
        root.add(WidgetNode::stack("top").sized(Length::fill(), Length::fixed(100)));
        return root;
    }
    void after_layout(const WidgetLayout& layout, FrameContext&) override {
        auto top = layout.rect("top");
        // Prints -1x-1 when the layout has no rect for "top".
        std::cout << "after_layout top=" << (top ? top->width : -1) << "x" << (top ? top->height : -1) << "\n";
    }
    void paint(PaintContext& ctx) override {
        ctx.scene.fill_rect({0, 0, 10, 10}, Color::rgb(0xFF0000));
        // The third paint requests quit, so exactly three frames are expected.
        std::cout << "paint " << ++m_frames << "\n";
        if (m_frames == 3) App::request_quit();
    }
    // Asks for two more frames, then lets the loop sleep until the quit request.
    bool take_repaint_request() override { return m_frames < 3; }

private:
    // Number of paint calls so far; it gates both the repaint request and the quit.
    int m_frames = 0;
};

}  // namespace

int main(int argc, char** argv) {
    LaunchConfig config;
    config.application_id = "so.orvo.ui.probe";
    config.application_factory = [] { return std::make_unique<Probe>(); };
    // This 400x300 size is what update reports in the expected output.
    config.default_window_size = [] { return PixelSize{400, 300}; };
    config.action_registration = [](App& app) {
        app.action_registry_mut().register_handler("probe.action", [](std::string_view) { return Status::ok(); });
        // The handler is registered before any frame, and "registered 1" is the first line the
        // test expects.
        std::cout << "registered " << app.action_registry().has_handler("probe.action") << "\n";
    };
    // Program name dropped; only the real arguments go to run.
    std::vector<std::string> args(argv + 1, argv + argc);
    return launch::run(config, args);
}
