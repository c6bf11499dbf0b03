#pragma once

#include <cstdint>
#include <string_view>

#include "orvo_ui/color.h"

namespace orvo_ui {

struct Colors {
    // Lighter by `amount` (0..1, mixing towards white); alpha kept.
    static Color lift(const Color& color, double amount);
    // A hairline colour for `background`: white on dark, black on light, at `alpha` (0..255).
    static Color hairline_on(const Color& background, int alpha = 26);
};

// The avatar colour of a person: by colour index, or by id (stable for the same id).
Color user_color(uint32_t color_index);
Color user_color(std::string_view person_id);

}  // namespace orvo_ui
