#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace orvo_ui {

// A decoded picture: premultiplied ARGB in native-endian 32-bit words (Cairo's ARGB32 layout,
// which is also SDL's ARGB8888), rows `stride` bytes apart. Shared read-only once built.
class Image {
public:
    Image(int width, int height);

    // From straight (not premultiplied) RGBA bytes, `stride` bytes per row.
    static std::shared_ptr<Image> from_rgba(int width, int height, const uint8_t* rgba, int stride);

    int width() const { return m_width; }
    int height() const { return m_height; }
    int stride() const { return m_width * 4; }
    uint8_t* data() { return m_pixels.data(); }
    const uint8_t* data() const { return m_pixels.data(); }
    // The 0xAARRGGBB word of one pixel (premultiplied).
    uint32_t pixel(int x, int y) const;

private:
    int m_width;
    int m_height;
    std::vector<uint8_t> m_pixels;
};

using ImageRef = std::shared_ptr<const Image>;

}  // namespace orvo_ui
