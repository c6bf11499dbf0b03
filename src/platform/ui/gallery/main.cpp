// orvo-ui-gallery: every toolkit widget in one window; also renders itself as shots.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "gallery_app.h"
#include "orvo_ui/clock.h"
#include "orvo_ui/launch.h"
#include "orvo_ui/offscreen_renderer.h"
#include "orvo_ui/scene.h"
#include "orvo_ui/state.h"
#include "orvo_ui/text_renderer.h"
#include "orvo_ui/widget_layout.h"

using namespace orvo_ui;

namespace {

// An unset or empty ORVO_GALLERY_REPORT both give no folder, and that nullopt is what the
// application factory passes on.
std::optional<std::filesystem::path> report_folder() {
    const char* folder = std::getenv("ORVO_GALLERY_REPORT");
    if (!folder || !*folder) return std::nullopt;
    return std::filesystem::path(folder);
}

// Draws one frame without a window. The app is built and laid out once, painted into a Scene,
// rasterised offscreen and encoded as PNG. A missing scene name becomes "" and a missing size
// becomes 1280x800.
Status render_shot(const ShotRequest& request) {
    if (!request.output) return Status::failure("missing screenshot output");
    gallery::GalleryApp app;
    app.apply_scene(request.scene.value_or(""));
    PixelSize size = request.size.value_or(PixelSize{1280, 800});
    Theme theme = launch::shot_theme();
    TextRenderer text(theme.font_family, theme.text_scale);
    State state(theme);
    FrameContext frame;
    frame.now = clock::now();
    frame.window_size = {static_cast<double>(size.width), static_cast<double>(size.height)};
    // `update` runs on both sides of `settle` with the same frame time.
    app.update(frame);
    app.settle();
    app.update(frame);
    WidgetNode root = app.build(frame);
    // Ids must be bound before layout, which looks nodes up through `state.nodes`. A duplicate id
    // or an over-deep tree ends the shot here.
    if (Status bound = state.nodes.rebuild(root); !bound) return bound;
    auto layout = compute_widget_layout(root, state.nodes, frame.window_size.width, frame.window_size.height);
    if (!layout) return Status::failure(layout.error().display());
    app.after_layout(*layout, frame);
    Scene scene;
    // Scale factor 1.0, so logical pixels map one to one onto the shot's pixels.
    PaintContext paint{scene, text, theme, frame.now, frame.window_size, 1.0};
    app.paint(paint);

    OffscreenRenderer renderer(size.width, size.height);
    if (Status drawn = renderer.render_resilient(scene, theme.colors.background); !drawn) return drawn;
    auto png = renderer.encode_png();
    if (!png) return Status::failure(png.error());
    std::filesystem::path out = *request.output;
    // An output given as a bare file name is written into the current directory.
    std::filesystem::path dir = out.has_parent_path() ? out.parent_path() : std::filesystem::path(".");
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // The temp file sits beside the output so the rename stays in one directory. For example,
    // "shots/gallery.png" with pid 4242 becomes "shots/.gallery.png.partial-4242".
    std::filesystem::path temp = dir / ("." + out.filename().string() + ".partial-" + std::to_string(getpid()));
    {
        std::ofstream file(temp, std::ios::binary);
        file.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
        if (!file) return Status::failure("cannot write " + temp.string());
    }
    // The output path only ever holds a complete PNG, because the file appears there in a single
    // rename.
    std::filesystem::rename(temp, out, ec);
    if (ec) return Status::failure(ec.message());
    std::cout << "gallery: wrote shot to " << out.string() << "\n";
    return Status::ok();
}

}  // namespace

int main() {
    LaunchConfig config;
    config.application_id = "so.orvo.ui.gallery";
    // The shots the launcher accepts for this program.
    config.shot_names = {"gallery", "gallery-menu", "gallery-panel"};
    config.application_factory = [] { return std::make_unique<gallery::GalleryApp>(report_folder()); };
    config.shot_renderer = render_shot;
    // The interactive window opens at 1024x700, unlike the 1280x800 used when a shot has no size.
    config.default_window_size = [] { return PixelSize{1024, 700}; };
    config.detached_surfaces_supported = [] { return true; };
    config.window_title = [] { return std::string("orvo-ui-gallery"); };
    launch::run_or_exit(config);
}
