/*
 * Computes relative luminance from gamma-encoded RGB channels, and the contrast ratio between two
 * colours, ordered so the ratio is never below 1.
 */
#include "orvo_ui/contrast.h"

#include <algorithm>
#include <cmath>

namespace orvo_ui {

namespace {

double linear(double channel) {
    channel = std::clamp(channel, 0.0, 1.0);
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

}  // namespace

double relative_luminance(const Color& c) { return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b); }

double contrast_ratio(const Color& a, const Color& b) {
    double la = relative_luminance(a), lb = relative_luminance(b);
    if (la < lb) std::swap(la, lb);
    // Example: white on black gives 1.05 / 0.05 = 21.
    return (la + 0.05) / (lb + 0.05);
}

}  // namespace orvo_ui
