/*
 * Holds the latest RGBA video frame as an image and draws it covering the player's rectangle with
 * rounded corners.
 */
#include "orvo_ui/video_player.h"

#include "orvo_ui/scene.h"

namespace orvo_ui {

void VideoPlayer::set_rgba_frame(int width, int height, const uint8_t* rgba, int stride) {
    // Invalid frames are ignored and the previous picture stays; each row must hold at least four
    // bytes per pixel.
    if (width <= 0 || height <= 0 || !rgba || stride < width * 4) return;
    m_picture = Image::from_rgba(width, height, rgba, stride);
}

void VideoPlayer::draw(Scene& scene, double radius) const {
    if (m_picture && !m_rect.is_empty()) scene.image(m_picture, m_rect, ImageFit::Cover, radius);
}

}  // namespace orvo_ui
