// The dark theme's palette: WCAG contrast, readable ink on every surface, and the colour helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvo_ui/colors.h"
#include "orvo_ui/contrast.h"
#include "orvo_ui/launch.h"
#include "orvo_ui/theme.h"

using namespace orvo_ui;

TEST(Contrast, MatchesTheWcagFormula) {
    // Luminance spans exactly 0 for black to 1 for white.
    EXPECT_DOUBLE_EQ(relative_luminance(Color::rgb(0x000000)), 0);
    EXPECT_DOUBLE_EQ(relative_luminance(Color::rgb(0xFFFFFF)), 1);
    // (1 + 0.05) / (0 + 0.05) = 21, the largest possible ratio.
    EXPECT_NEAR(contrast_ratio(Color::rgb(0xFFFFFF), Color::rgb(0x000000)), 21, 1e-9);
    // Mid grey on white lands just under the 4.5 AA threshold, which checks the formula's
    // precision near the limit.
    EXPECT_NEAR(contrast_ratio(Color::rgb(0x777777), Color::rgb(0xFFFFFF)), 4.48, 0.01);
    // Equal colours give 1, and the next check shows argument order does not matter.
    EXPECT_DOUBLE_EQ(contrast_ratio(Color::rgb(0x336699), Color::rgb(0x336699)), 1);
    EXPECT_DOUBLE_EQ(contrast_ratio(Color::rgb(0x123456), Color::rgb(0xABCDEF)),
                     contrast_ratio(Color::rgb(0xABCDEF), Color::rgb(0x123456)));
}

TEST(Theme, DarkThemeTextMeetsAA) {
    const Theme theme = Theme::dark();
    const Palette& c = theme.colors;
    struct Surface {
        const char* name;
        Color color;
    };
    // Translucent tints are composited with over() onto the surface they sit on, because the ratio
    // is defined for opaque colours.
    const std::vector<Surface> surfaces = {{"background", c.background},
                                           {"surface", c.surface},
                                           {"raised", c.surface_raised},
                                           {"hover", c.surface_hover},
                                           {"selected row", c.accent_soft},
                                           {"mention", c.mention_background.over(c.background)},
                                           {"destructive button", c.danger.with_alpha(0.16).over(c.surface)},
                                           {"destructive menu row", c.danger.with_alpha(0.12).over(c.surface_raised)}};
    struct Ink {
        const char* name;
        Color color;
    };
    const std::vector<Ink> inks = {{"text", c.text},       {"muted", c.text_muted},   {"danger", c.danger},
                                   {"link", c.link},       {"warning", c.warning},    {"success", c.success},
                                   {"mention", c.mention_text}, {"placeholder", c.placeholder}};
    for (const auto& s : surfaces)
        for (const auto& i : inks) {
            // Placeholder ink is required only on the raised surface; every other pairing must
            // pass.
            if (std::string(i.name) == "placeholder" && std::string(s.name) != "raised") continue;
            // 4.5 is the WCAG AA threshold for normal text.
            EXPECT_GE(contrast_ratio(i.color, s.color), 4.5) << i.name << " on " << s.name;
        }
    EXPECT_GE(contrast_ratio(c.on_accent, c.accent), 4.5);
    EXPECT_GE(contrast_ratio(c.tooltip_text, c.tooltip_background.over(c.background)), 4.5);
    // Each of the ten avatar colours must hold a white label at AA.
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_GE(contrast_ratio(Color::rgb(0xFFFFFF), user_color(i)), 4.5) << "avatar colour " << i;
    // on_surface picks a readable ink even on surfaces the palette does not name.
    for (uint32_t hex : {0xFFFFFFu, 0xF2C46Bu, 0x4A63D9u, 0x000000u, 0x808080u})
        EXPECT_GE(contrast_ratio(theme.on_surface(Color::rgb(hex)), Color::rgb(hex)), 4.5) << std::hex << hex;
    // The screenshot theme keeps the text scale at 1.
    EXPECT_EQ(launch::shot_theme().text_scale, 1.0);
}

TEST(Colors, ColourHelpers) {
    Color base = Color::rgb(0x202020);
    // Lifting by 0.5 must raise luminance, and lifting by 0 must return the colour unchanged.
    Color lifted = Colors::lift(base, 0.5);
    EXPECT_GT(relative_luminance(lifted), relative_luminance(base));
    EXPECT_EQ(Colors::lift(base, 0), base);
    // A dark background gets a white hairline at the given alpha; a light one gets black at the
    // default alpha of 26.
    EXPECT_EQ(Colors::hairline_on(Color::rgb(0x101010), 51), Color::rgb(0xFFFFFF).with_alpha8(51));
    EXPECT_EQ(Colors::hairline_on(Color::rgb(0xF0F0F0)), Color::rgb(0x000000).with_alpha8(26));
    // A string id always maps to the same colour.
    EXPECT_EQ(user_color("u_dana"), user_color("u_dana"));
    // Indices wrap around: 3 and 13 give the same colour, matching the ten colours checked in the
    // theme test.
    EXPECT_EQ(user_color(3), user_color(13));
}
