/*
 * Holds a pixel buffer of 4 bytes per pixel, one word per pixel with alpha in the top byte and
 * red, green and blue below, all premultiplied by alpha. from_rgba builds one from straight RGBA
 * rows, and pixel reads a word back.
 */
#include "orvo_ui/image.h"

#include <cassert>
#include <cstring>

namespace orvo_ui {

// Negative sizes become 0, giving an empty buffer. New pixels are zero, so they are fully
// transparent.
Image::Image(int width, int height)
    : m_width(width > 0 ? width : 0), m_height(height > 0 ? height : 0),
      m_pixels(static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * 4, 0) {}

std::shared_ptr<Image> Image::from_rgba(int width, int height, const uint8_t* rgba, int stride) {
    auto image = std::make_shared<Image>(width, height);
    for (int y = 0; y < image->m_height; ++y) {
        const uint8_t* src = rgba + static_cast<size_t>(y) * stride;
        // Rows are read using the caller's stride and written using the image's own stride.
        auto* dst = reinterpret_cast<uint32_t*>(image->m_pixels.data() + static_cast<size_t>(y) * image->stride());
        for (int x = 0; x < image->m_width; ++x) {
            uint32_t r = src[0], g = src[1], b = src[2], a = src[3];
            if (a != 255) {
                // Premultiplies with rounding; for example, r=200 with a=128 gives (25600+127)/255
                // = 100.
                r = (r * a + 127) / 255;
                g = (g * a + 127) / 255;
                b = (b * a + 127) / 255;
            }
            dst[x] = (a << 24) | (r << 16) | (g << 8) | b;
            src += 4;
        }
    }
    return image;
}

uint32_t Image::pixel(int x, int y) const {
    assert(x >= 0 && y >= 0 && x < m_width && y < m_height);
    uint32_t word;
    // memcpy reads the word without requiring the byte buffer to be aligned for uint32_t. The
    // bounds are checked only by the assert.
    std::memcpy(&word, m_pixels.data() + static_cast<size_t>(y) * stride() + static_cast<size_t>(x) * 4, 4);
    return word;
}

}  // namespace orvo_ui
