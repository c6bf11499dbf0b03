#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvo_ui/application.h"
#include "orvo_ui/result.h"

namespace orvo_ui {

class App;
class TextRenderer;

namespace persist {
class Store;
}

struct PixelSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// One offscreen shot asked for on the command line.
struct ShotRequest {
    std::optional<std::string> scene;             // absent means the empty name
    std::optional<std::filesystem::path> output;  // absent is the renderer's error to report
    std::optional<PixelSize> size;                // absent: the renderer's default
};

// Everything the toolkit needs to run an application. Members left empty keep their default.
struct LaunchConfig {
    std::string application_id;

    // Extra font files made available to text shaping before anything is drawn.
    std::vector<std::string> font_files;
    // Locales to initialise the thread's localisation with, most preferred first (empty: none).
    std::vector<std::string> preferred_locales;
    // Picture files for the window icon; the first one that decodes is used.
    std::vector<std::string> window_icon_files;
    // "NAME=value" settings put into the environment at start unless already set.
    std::vector<std::string> environment_defaults;

    // Scene names `--list-shots` prints, in order.
    std::vector<std::string> shot_names;

    std::function<std::unique_ptr<Application>()> application_factory;
    std::function<Status(const ShotRequest&)> shot_renderer;
    std::function<void(App&)> action_registration;
    // The window's starting size in logical pixels (default 1280 x 800).
    std::function<PixelSize()> default_window_size;
    // Whether cards may leave the window as desktop surfaces (default: no).
    std::function<bool()> detached_surfaces_supported;
    // Opens the persisted store named after the application id; null reports a failure. It runs
    // on a thread of its own while the application is made and the window system starts.
    std::function<std::shared_ptr<persist::Store>(const std::string& store_name)> persistence_opener;
    // Shapes text in the styles and scripts the first frame shows, on a thread of its own while
    // the program starts; the window's renderer is the one given here, so that frame finds its
    // fonts chosen and loaded (tens of milliseconds otherwise).
    std::function<void(TextRenderer&)> text_warmup;

    bool start_fullscreen = false;
    bool start_maximized = false;
    bool resizable = true;
    bool allow_high_dpi = true;

    // Window title (default: the application id).
    std::function<std::string()> window_title;
};

}  // namespace orvo_ui
