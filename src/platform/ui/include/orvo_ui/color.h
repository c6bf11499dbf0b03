#pragma once

#include <cstdint>

namespace orvo_ui {

// A straight (not premultiplied) sRGB colour with channels in 0..1.
struct Color {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 1;

    // From 0xRRGGBB and an alpha in 0..255.
    static constexpr Color rgb(uint32_t hex, int alpha = 255) {
        return {((hex >> 16) & 0xff) / 255.0, ((hex >> 8) & 0xff) / 255.0, (hex & 0xff) / 255.0, alpha / 255.0};
    }
    constexpr Color with_alpha(double alpha) const { return {r, g, b, alpha}; }
    // Alpha as a 0..255 byte, as the views name it ("alpha 51").
    constexpr Color with_alpha8(int alpha) const { return {r, g, b, alpha / 255.0}; }
    // Mixes towards `other` by t in 0..1 (alpha included).
    Color mix(const Color& other, double t) const {
        return {r + (other.r - r) * t, g + (other.g - g) * t, b + (other.b - b) * t, a + (other.a - a) * t};
    }
    // The colour seen when this one is drawn over an opaque `below`.
    Color over(const Color& below) const {
        return {r * a + below.r * (1 - a), g * a + below.g * (1 - a), b * a + below.b * (1 - a), 1};
    }

    friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace orvo_ui
