/*
 * Renders one ChatApp scene to a PNG without a window. paint_shot builds a fresh app, applies the
 * scene, and runs one update, build, layout and paint into a Scene; render_shot rasterises that
 * scene offscreen, encodes it and publishes the file through a temporary file and a rename.
 * Pictures are ready in the shot because the image store is waited on after the update and again
 * after a throwaway probe paint.
 */
#include "app/shots/shot_renderer.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <orvo_ui/clock.h>
#include <orvo_ui/launch.h>
#include <orvo_ui/offscreen_renderer.h>
#include <orvo_ui/permission_context.h>
#include <orvo_ui/presence_context.h>
#include <orvo_ui/state.h>
#include <orvo_ui/text_renderer.h>
#include <orvo_ui/widget_layout.h>

#include <orvo_base/utf8.h>
#include <orvo_base/verify.h>

#include "app/chat_app.h"
#include "app/shots/shot_scenes.h"
#include "app/strings/chat_strings.h"

namespace chat::shots {

using namespace orvo_ui;

Result<std::unique_ptr<PaintedShot>> paint_shot(const std::string& name, PixelSize size) {
    ChatApp app;
    // Scenes get two hooks: this one before the first update and build, the other after layout and
    // after_layout have run.
    apply_scene(app, name);

    Theme theme = launch::shot_theme();
    PresenceContext presence = PresenceContext::empty();
    app.set_permissions(PermissionContext::permissive());
    TextRenderer text(theme.font_family, theme.text_scale);
    strings::ensure_registered();
    State state(theme);
    state.window_size = {static_cast<double>(size.width), static_cast<double>(size.height)};

    FrameContext frame;
    frame.now = clock::now();
    frame.window_size = state.window_size;
    frame.text_scale = theme.text_scale;
    app.update(frame);
    app.images().block_until_idle();

    WidgetNode root = app.build(frame);
    // Binding and layout failures come back as the shot's failure with their message.
    if (Status bound = state.nodes.rebuild(root); !bound) return Result<std::unique_ptr<PaintedShot>>::failure(bound.error());
    auto layout = compute_widget_layout(root, state.nodes, frame.window_size.width, frame.window_size.height);
    if (!layout) return Result<std::unique_ptr<PaintedShot>>::failure(layout.error().display());
    app.after_layout(*layout, frame);
    apply_scene_after_layout(app, name);

    auto shot = std::make_unique<PaintedShot>();
    shot->size = size;
    // A first paint asks the image store for the pictures the scene shows; once they are
    // decoded the real paint draws them.
    {
        Scene probe;
        // The probe paints into a Scene that is discarded; only the second paint is kept.
        PaintContext paint{probe, text, theme, frame.now, frame.window_size, 1.0};
        app.paint(paint);
        app.images().block_until_idle();
    }
    PaintContext paint{shot->scene, text, theme, frame.now, frame.window_size, 1.0};
    app.paint(paint);
    // The overlay regions from that paint travel with the scene.
    shot->regions = app.state().overlays.regions;
    (void)presence;
    return shot;
}

Status publish_atomically(const std::filesystem::path& output, const std::vector<std::uint8_t>& bytes) {
    namespace fs = std::filesystem;
    fs::path dir = output.has_parent_path() ? output.parent_path() : fs::path(".");
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::string file_name = output.filename().string();
    // An empty or non-UTF-8 name only changes the temporary file's name; the rename still targets
    // `output`.
    if (file_name.empty() || !orvo_base::utf8::is_valid(file_name)) file_name = "chat.png";
    // A hidden file in the output's own directory, suffixed with the process id so concurrent
    // renderers do not collide, lets the rename replace the target in one step.
    fs::path temp = dir / ("." + file_name + ".partial-" + std::to_string(getpid()));
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        file.flush();
        ORVO_VERIFY(file, "atomically publish png");
    }
    fs::rename(temp, output, ec);
    if (ec) return Status::failure(ec.message());
    return Status::ok();
}

Status render_shot(const ShotRequest& request) {
    if (!request.output) return Status::failure("missing screenshot output");
    // Without a size the default is used, and without a scene the empty name is applied.
    PixelSize size = request.size.value_or(kDefaultShotSize);
    auto shot = paint_shot(request.scene.value_or(""), size);
    if (!shot) return Status::failure(shot.error());
    OffscreenRenderer renderer(size.width, size.height);
    if (Status drawn = renderer.render_resilient((*shot)->scene, launch::shot_theme().colors.background); !drawn)
        return drawn;
    auto png = renderer.encode_png();
    if (!png) return Status::failure(png.error());
    if (Status published = publish_atomically(*request.output, *png); !published) return published;
    std::cout << "chat: wrote shot to " << request.output->string() << "\n" << std::flush;
    return Status::ok();
}

}  // namespace chat::shots
