#pragma once

#include <string>
#include <string_view>

#include "orvo_ui/color.h"
#include "orvo_ui/geometry.h"

namespace orvo_ui {

class Scene;
class TextRenderer;

struct Avatar {
    // A round avatar of `radius` centred on `center`: initials on the person's colour.
    static void draw_at(Scene& scene, TextRenderer& text, Point center, double radius, std::string_view initials,
                        const Color& color);
    // Up to two upper-case initials: the first graphemes of the first two words, or the first
    // two of a single word ("Ada Lovelace" → "AL", "prince" → "PR", "" → "").
    static std::string initials_for_name(std::string_view name);
};

}  // namespace orvo_ui
