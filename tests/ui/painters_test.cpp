// Painters: avatars (and their initials), buttons, video, cards and tooltips, read back from an
// offscreen render or from the painted scene.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "orvo_ui/avatar.h"
#include "orvo_ui/button.h"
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

// This is a subset of the initials table, run only through the avatar's helper. It includes the
// invalid byte being dropped from "bad\xff name".
TEST(Painters, InitialsForNames) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Ada Lovelace", "AL"}, {"prince", "PR"}, {"You", "YO"}, {"a", "A"}, {"  grace   brewster  hopper ", "GB"},
        {"", ""}, {"   ", ""}, {"émile zola", "ÉZ"}, {"李 小龍", "李小"}, {"👍🏽 fan", "👍🏽F"}, {"bad\xff name", "BN"}};
    for (const auto& [name, initials] : cases) EXPECT_EQ(Avatar::initials_for_name(name), initials) << name;
}

TEST(Painters, AvatarButtonVideoAndCoverLandWhereAsked) {
    TextRenderer text;
    Theme theme = Theme::dark();
    Scene scene;
    Avatar::draw_at(scene, text, {40, 40}, 20, "AL", Color::rgb(0x2F6FD0));
    Button::paint(scene, text, theme, {100, 20, 120, 36}, "Leave", {.destructive = true});
    // A 4×4 RGBA frame in which every pixel has its green and alpha bytes set to 255; the row
    // length is 4 × 4 = 16 bytes.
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
    // The circle around (40, 40) reaches y = 23 but not y = 65.
    EXPECT_TRUE(near(rgb_at(img, 40, 23), to_rgb(Color::rgb(0x2F6FD0)), 3));   // avatar edge, inside
    EXPECT_TRUE(near(rgb_at(img, 40, 65), to_rgb(theme.colors.background), 3));  // below the circle
    // (60, 130) is inside the video's layout rect 20..100 × 100..160.
    EXPECT_TRUE(near(rgb_at(img, 60, 130), {0, 255, 0}, 3));                       // video picture
    // (160, 150) lies in the card but below the 20 px grip band, so it shows the card's surface
    // colour.
    EXPECT_TRUE(near(rgb_at(img, 160, 150), to_rgb(theme.colors.surface_raised), 3));
    // (104, 24) is just inside the button at 100..220 × 20..56. Only the red channel is checked
    // against the background, because the exact destructive colour comes from the theme.
    auto button = rgb_at(img, 104, 24);
    EXPECT_GT(button.r, to_rgb(theme.colors.background).r + 10);  // reddish destructive fill
}

TEST(Painters, HoverTooltipStaysInsideTheViewport) {
    TextRenderer text;
    Theme theme = Theme::dark();
    Scene scene;
    Rect viewport{0, 0, 300, 200};
    // The anchor sits in the viewport's bottom-right corner, so the tooltip must be moved left and
    // placed above it.
    draw_hover_tooltip(scene, text, theme, "Attach a workspace file", {280, 180, 20, 20}, viewport);
    Rect pill;
    for (const auto& c : scene.commands())
        if (auto* r = std::get_if<Scene::FillRoundedRect>(&c)) pill = r->rect;
    EXPECT_GE(pill.x, 0);
    EXPECT_LE(pill.right(), 300);
    EXPECT_LT(pill.bottom(), 180);  // flipped above the anchor
}
