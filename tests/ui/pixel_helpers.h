/*
 * Pixel helpers shared by the render tests: reading an image pixel as 0–255 channels, turning a
 * `Color` into the same form, and comparing two colours within a per-channel tolerance.
 */
#pragma once

#include <cstdint>
#include <cstdlib>

#include "orvo_ui/color.h"
#include "orvo_ui/image.h"

namespace orvo_ui::test {

struct Rgb {
    int r, g, b;
};

// Red, green and blue are taken from bits 16–23, 8–15 and 0–7 of the packed pixel.
inline Rgb rgb_at(const Image& image, int x, int y) {
    uint32_t p = image.pixel(x, y);
    return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
}

inline Rgb to_rgb(const Color& c) {
    // `Color` channels are fractions; multiplying by 255 and adding 0.5 rounds to the nearest
    // step, so 0.5 becomes 128.
    return {static_cast<int>(c.r * 255 + 0.5), static_cast<int>(c.g * 255 + 0.5), static_cast<int>(c.b * 255 + 0.5)};
}

inline bool near(Rgb a, Rgb b, int tolerance = 2) {
    // Each channel must be within `tolerance`, inclusive.
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// A pixel whose channels differ clearly (not grey): what a colour emoji glyph leaves.
inline bool is_colourful(Rgb p) {
    // A channel spread over 60 counts as colourful: (200, 120, 110) has a spread of 90, while any
    // grey has 0.
    int hi = std::max(p.r, std::max(p.g, p.b)), lo = std::min(p.r, std::min(p.g, p.b));
    return hi - lo > 60;
}

}  // namespace orvo_ui::test
