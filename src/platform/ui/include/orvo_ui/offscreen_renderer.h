#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "orvo_ui/color.h"
#include "orvo_ui/image.h"
#include "orvo_ui/result.h"
#include "orvo_ui/scene.h"

namespace orvo_ui {

// Rasterises scenes into an image of a fixed pixel size, without a window. The pixels are what
// the window would show at that size and scale factor.
// Encodes any image as PNG file bytes.
Result<std::vector<uint8_t>> encode_png(const Image& image);

class OffscreenRenderer {
public:
    OffscreenRenderer(int width, int height, double scale_factor = 1.0);
    ~OffscreenRenderer();
    OffscreenRenderer(const OffscreenRenderer&) = delete;
    OffscreenRenderer& operator=(const OffscreenRenderer&) = delete;

    // Draws the scene over an opaque `background`. Commands with unusable values are skipped
    // (counted in the failure text only when nothing at all could be drawn of a non-empty scene).
    Status render_resilient(const Scene& scene, const Color& background = Color::rgb(0x000000));

    // The current pixels as PNG file bytes.
    Result<std::vector<uint8_t>> encode_png() const;

    const Image& image() const { return *m_image; }
    int width() const { return m_image->width(); }
    int height() const { return m_image->height(); }
    size_t skipped_commands() const { return m_skipped; }

    // Reads PNG bytes back into an image (tests and tools).
    static Result<std::shared_ptr<Image>> decode_png(const std::vector<uint8_t>& bytes);

private:
    std::shared_ptr<Image> m_image;
    double m_scale_factor;
    size_t m_skipped = 0;
};

}  // namespace orvo_ui
