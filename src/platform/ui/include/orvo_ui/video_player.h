#pragma once

#include <cstdint>

#include "orvo_ui/geometry.h"
#include "orvo_ui/image.h"

namespace orvo_ui {

class Scene;

// Shows the latest picture of a video stream in a laid-out rectangle.
class VideoPlayer {
public:
    // Takes a picture of straight RGBA bytes, `stride` bytes per row. Empty sizes are ignored.
    void set_rgba_frame(int width, int height, const uint8_t* rgba, int stride);
    void set_frame(ImageRef picture) { m_picture = std::move(picture); }
    void clear() { m_picture.reset(); }
    bool has_picture() const { return m_picture != nullptr; }
    const ImageRef& picture() const { return m_picture; }

    void apply_layout(const Rect& rect) { m_rect = rect; }
    const Rect& rect() const { return m_rect; }
    // Paints the picture covering the laid-out rectangle; nothing without a picture.
    void draw(Scene& scene, double radius = 0) const;

private:
    ImageRef m_picture;
    Rect m_rect;
};

}  // namespace orvo_ui
