#pragma once

// Offscreen shots of named scenes: `orvo-chat --shot NAME --output PATH [--size WxH]`.
//
// Each shot builds a fresh application on its own in-memory document (it never opens the
// user's store), applies the scene, runs one update, lays out, paints and publishes the PNG
// atomically (temporary file in the same directory, then rename).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <orvo_ui/launch_config.h>
#include <orvo_ui/result.h>
#include <orvo_ui/scene.h>

#include "app/hit_region.h"

namespace chat::shots {

inline constexpr orvo_ui::PixelSize kDefaultShotSize{1280, 800};

// One painted scene, before rasterising.
struct PaintedShot {
    orvo_ui::Scene scene;
    HitRegions regions;
    orvo_ui::PixelSize size;
};

// Builds, sets up, updates, lays out and paints the scene `name` at `size`.
orvo_ui::Result<std::unique_ptr<PaintedShot>> paint_shot(const std::string& name, orvo_ui::PixelSize size);

// The toolkit's shot renderer callback: paints the request's scene and publishes the PNG, then
// prints "chat: wrote shot to {path}".
orvo_ui::Status render_shot(const orvo_ui::ShotRequest& request);

// Writes `bytes` to a temporary file beside `output` and renames it onto `output`.
orvo_ui::Status publish_atomically(const std::filesystem::path& output, const std::vector<std::uint8_t>& bytes);

}  // namespace chat::shots
