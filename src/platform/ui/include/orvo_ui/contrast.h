#pragma once

#include "orvo_ui/color.h"

namespace orvo_ui {

// WCAG 2 relative luminance of an sRGB colour (alpha ignored), 0 for black to 1 for white.
double relative_luminance(const Color& color);
// WCAG 2 contrast ratio of two opaque colours, 1 to 21. AA asks 4.5 for body text.
double contrast_ratio(const Color& a, const Color& b);

}  // namespace orvo_ui
