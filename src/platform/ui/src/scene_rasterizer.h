#pragma once

// Plays a recorded scene onto a Cairo context (toolkit internal).
#include <cairo.h>

#include "orvo_ui/color.h"
#include "orvo_ui/scene.h"

namespace orvo_ui {

struct RasterStats {
    size_t drawn = 0;
    size_t skipped = 0;  // commands with unusable values (not finite, negative sizes, empty images)
};

// Clears to `background` (opaque), scales by `scale_factor` and draws every command. Bad
// commands are skipped and unbalanced push/pop pairs are repaired; nothing aborts the frame.
RasterStats rasterize_scene(cairo_t* cr, const Scene& scene, double scale_factor, const Color& background);

}  // namespace orvo_ui
