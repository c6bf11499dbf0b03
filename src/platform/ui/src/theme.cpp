/*
 * Defines the dark theme's palette and picks a readable text color for any background.
 */
#include "orvo_ui/theme.h"

#include "orvo_ui/contrast.h"

namespace orvo_ui {

Theme Theme::dark() {
    Theme t;
    Palette& c = t.colors;
    c.background = Color::rgb(0x1E1F24);
    c.surface = Color::rgb(0x25262C);
    c.surface_raised = Color::rgb(0x2E3038);
    c.surface_hover = Color::rgb(0x383A45);
    c.scrim = Color::rgb(0x000000, 140);
    c.text = Color::rgb(0xECEDF1);
    c.text_muted = Color::rgb(0xA9ADBB);
    c.accent = Color::rgb(0x4A63D9);
    c.on_accent = Color::rgb(0xFFFFFF);
    c.accent_soft = Color::rgb(0x2F3A63);
    c.danger = Color::rgb(0xFF9999);
    c.warning = Color::rgb(0xF2C46B);
    c.success = Color::rgb(0x6FD49A);
    c.talking = Color::rgb(0x3DDC84);
    c.hairline = Color::rgb(0xFFFFFF, 26);
    c.mention_background = Color::rgb(0x4A63D9, 70);
    c.mention_text = Color::rgb(0xC4D0FF);
    c.link = Color::rgb(0x8FB0FF);
    c.tooltip_background = Color::rgb(0x0F1014, 242);
    c.tooltip_text = Color::rgb(0xF2F3F5);
    c.focus_ring = Color::rgb(0x8FB0FF);
    c.placeholder = Color::rgb(0x9EA2B1);
    return t;
}

Color Theme::on_surface(const Color& background) const {
    // A translucent background is first composited over the theme background, so contrast is
    // measured against the color actually seen.
    Color opaque = background.a < 1 ? background.over(colors.background) : background;
    // The theme's text color is kept when it reaches a 4.5:1 contrast ratio; otherwise the light
    // or dark fallback with the higher ratio wins, and ties go to light.
    if (contrast_ratio(colors.text, opaque) >= 4.5) return colors.text;
    Color light = Color::rgb(0xF7F8FA), dark = Color::rgb(0x111216);
    return contrast_ratio(light, opaque) >= contrast_ratio(dark, opaque) ? light : dark;
}

}  // namespace orvo_ui
