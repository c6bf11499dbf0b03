/*
 * Derives interface colours: tints toward white, a black or white hairline chosen by the
 * background's luminance, and a fixed palette entry per index or per person id.
 */
#include "orvo_ui/colors.h"

#include <algorithm>
#include <array>

#include "orvo_ui/contrast.h"

namespace orvo_ui {

namespace {

// Mid-tone colours that all carry white initials at 4.5:1 or better.
constexpr std::array<uint32_t, 10> kUserColors = {0x2F6FD0, 0x9B3FC0, 0xC03F6B, 0xB2532B, 0x2E7D4F,
                                                  0x1F7A8C, 0x5E52C7, 0x8A5A2B, 0xA8324A, 0x3E6B2E};

}  // namespace

Color Colors::lift(const Color& color, double amount) {
    amount = std::clamp(amount, 0.0, 1.0);
    Color white{1, 1, 1, color.a};
    return color.mix(white, amount).with_alpha(color.a);
}

Color Colors::hairline_on(const Color& background, int alpha) {
    alpha = std::clamp(alpha, 0, 255);
    // Backgrounds below 0.4 relative luminance get white lines; all others get black.
    bool dark = relative_luminance(background) < 0.4;
    return (dark ? Color::rgb(0xFFFFFF) : Color::rgb(0x000000)).with_alpha8(alpha);
}

Color user_color(uint32_t color_index) { return Color::rgb(kUserColors[color_index % kUserColors.size()]); }

Color user_color(std::string_view person_id) {
    // Each byte is xored in and then multiplied with 32-bit wraparound, so the same id always
    // lands on the same palette entry.
    uint32_t hash = 2166136261u;
    for (unsigned char c : person_id) hash = (hash ^ c) * 16777619u;
    return user_color(hash);
}

}  // namespace orvo_ui
