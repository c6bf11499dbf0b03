#include <gtest/gtest.h>

#include "orvo_ui/avatar.h"
#include "orvo_ui/button.h"
#include "orvo_ui/colors.h"
#include "orvo_ui/contrast.h"
#include "orvo_ui/format.h"
#include "orvo_ui/launch.h"
#include "orvo_ui/offscreen_renderer.h"
#include "orvo_ui/painters.h"
#include "orvo_ui/scene.h"
#include "orvo_ui/text_renderer.h"
#include "orvo_ui/theme.h"
#include "orvo_ui/video_player.h"
#include "pixel_helpers.h"

using namespace orvo_ui;
using orvo_ui::test::near;
using orvo_ui::test::rgb_at;
using orvo_ui::test::to_rgb;

TEST(Contrast, MatchesTheWcagFormula) {
    EXPECT_DOUBLE_EQ(relative_luminance(Color::rgb(0x000000)), 0);
    EXPECT_DOUBLE_EQ(relative_luminance(Color::rgb(0xFFFFFF)), 1);
    EXPECT_NEAR(contrast_ratio(Color::rgb(0xFFFFFF), Color::rgb(0x000000)), 21, 1e-9);
    EXPECT_NEAR(contrast_ratio(Color::rgb(0x777777), Color::rgb(0xFFFFFF)), 4.48, 0.01);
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
            if (std::string(i.name) == "placeholder" && std::string(s.name) != "raised") continue;
            EXPECT_GE(contrast_ratio(i.color, s.color), 4.5) << i.name << " on " << s.name;
        }
    EXPECT_GE(contrast_ratio(c.on_accent, c.accent), 4.5);
    EXPECT_GE(contrast_ratio(c.tooltip_text, c.tooltip_background.over(c.background)), 4.5);
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_GE(contrast_ratio(Color::rgb(0xFFFFFF), user_color(i)), 4.5) << "avatar colour " << i;
    // on_surface picks a readable ink even on surfaces the palette does not name.
    for (uint32_t hex : {0xFFFFFFu, 0xF2C46Bu, 0x4A63D9u, 0x000000u, 0x808080u})
        EXPECT_GE(contrast_ratio(theme.on_surface(Color::rgb(hex)), Color::rgb(hex)), 4.5) << std::hex << hex;
    EXPECT_EQ(launch::shot_theme().text_scale, 1.0);
}

TEST(Painters, InitialsForNames) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Ada Lovelace", "AL"}, {"prince", "PR"}, {"You", "YO"}, {"a", "A"}, {"  grace   brewster  hopper ", "GB"},
        {"", ""}, {"   ", ""}, {"émile zola", "ÉZ"}, {"李 小龍", "李小"}, {"👍🏽 fan", "👍🏽F"}, {"bad\xff name", "BN"}};
    for (const auto& [name, initials] : cases) EXPECT_EQ(Avatar::initials_for_name(name), initials) << name;
}

TEST(Painters, ByteFormatting) {
    const std::vector<std::pair<uint64_t, std::string>> cases = {
        {0, "0 B"},        {1023, "1023 B"}, {1024, "1.0 KB"},     {1536, "1.5 KB"},
        {84992, "83 KB"},  {132480, "129 KB"}, {33554432, "32 MB"}, {5ull << 30, "5.0 GB"},
        {UINT64_MAX, "16 EB"}};
    for (const auto& [count, text] : cases) EXPECT_EQ(format::bytes(count), text) << count;
}

TEST(Painters, ColourHelpers) {
    Color base = Color::rgb(0x202020);
    Color lifted = Colors::lift(base, 0.5);
    EXPECT_GT(relative_luminance(lifted), relative_luminance(base));
    EXPECT_EQ(Colors::lift(base, 0), base);
    EXPECT_EQ(Colors::hairline_on(Color::rgb(0x101010), 51), Color::rgb(0xFFFFFF).with_alpha8(51));
    EXPECT_EQ(Colors::hairline_on(Color::rgb(0xF0F0F0)), Color::rgb(0x000000).with_alpha8(26));
    EXPECT_EQ(user_color("u_dana"), user_color("u_dana"));
    EXPECT_EQ(user_color(3), user_color(13));
}

TEST(Painters, AvatarButtonVideoAndCoverLandWhereAsked) {
    TextRenderer text;
    Theme theme = Theme::dark();
    Scene scene;
    Avatar::draw_at(scene, text, {40, 40}, 20, "AL", Color::rgb(0x2F6FD0));
    Button::paint(scene, text, theme, {100, 20, 120, 36}, "Leave", {.destructive = true});
    std::vector<uint8_t> green(4 * 4 * 4, 0);
    for (size_t i = 0; i < green.size(); i += 4) green[i + 1] = green[i + 3] = 255;
    VideoPlayer player;
    EXPECT_FALSE(player.has_picture());
    player.set_rgba_frame(4, 4, green.data(), 16);
    player.apply_layout({20, 100, 80, 60});
    player.draw(scene, 8);
    card(scene, {150, 100, 100, 60}, theme);
    floating_drag_grip(scene, {150, 100, 100, 20}, theme);
    OffscreenRenderer r(300, 200);
    ASSERT_TRUE(r.render_resilient(scene, theme.colors.background).is_ok());
    const Image& img = r.image();
    EXPECT_TRUE(near(rgb_at(img, 40, 23), to_rgb(Color::rgb(0x2F6FD0)), 3));   // avatar edge, inside
    EXPECT_TRUE(near(rgb_at(img, 40, 65), to_rgb(theme.colors.background), 3));  // below the circle
    EXPECT_TRUE(near(rgb_at(img, 60, 130), {0, 255, 0}, 3));                       // video picture
    EXPECT_TRUE(near(rgb_at(img, 160, 150), to_rgb(theme.colors.surface_raised), 3));
    auto button = rgb_at(img, 104, 24);
    EXPECT_GT(button.r, to_rgb(theme.colors.background).r + 10);  // reddish destructive fill
}

TEST(Painters, HoverTooltipStaysInsideTheViewport) {
    TextRenderer text;
    Theme theme = Theme::dark();
    Scene scene;
    Rect viewport{0, 0, 300, 200};
    draw_hover_tooltip(scene, text, theme, "Attach a workspace file", {280, 180, 20, 20}, viewport);
    Rect pill;
    for (const auto& c : scene.commands())
        if (auto* r = std::get_if<Scene::FillRoundedRect>(&c)) pill = r->rect;
    EXPECT_GE(pill.x, 0);
    EXPECT_LE(pill.right(), 300);
    EXPECT_LT(pill.bottom(), 180);  // flipped above the anchor
}
