/*
 * Renders small scenes offscreen over a dark background and reads pixels back at chosen probe
 * points. Each probe is compared channel by channel within a tolerance, which leaves room for
 * antialiased edges. The cases cover where shapes land, the clip, transform and opacity stacks,
 * device scale, cover and contain image fitting, and how `render_resilient` skips unusable
 * commands and repairs unbalanced pushes. They also cover a PNG encode/decode round trip.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "orvo_ui/offscreen_renderer.h"
#include "orvo_ui/scene.h"
#include "pixel_helpers.h"

using namespace orvo_ui;
using orvo_ui::test::near;
using orvo_ui::test::rgb_at;
using orvo_ui::test::to_rgb;

namespace {

const Color kBackground = Color::rgb(0x101010);
const Color kRed = Color::rgb(0xFF0000);
const Color kGreen = Color::rgb(0x00FF00);
const Color kBlue = Color::rgb(0x0000FF);

// A point in device pixels and the colour expected there after rendering.
struct Probe {
    int x, y;
    Color expected;
};

// Each channel may differ by up to `tolerance` (inclusive) on the 0–255 scale; failures print both
// colours as r,g,b.
void expect_probes(const Image& image, const std::vector<Probe>& probes, int tolerance = 2) {
    for (const auto& p : probes) {
        auto got = rgb_at(image, p.x, p.y);
        auto want = to_rgb(p.expected);
        EXPECT_TRUE(near(got, want, tolerance)) << "at (" << p.x << ", " << p.y << ") got " << got.r << "," << got.g
                                                << "," << got.b << " want " << want.r << "," << want.g << "," << want.b;
    }
}

// EXPECT rather than ASSERT, because this helper returns a value and gtest's fatal assertions need
// a void function.
Image render(const Scene& scene, int w = 100, int h = 100, double scale = 1.0) {
    OffscreenRenderer renderer(w, h, scale);
    EXPECT_TRUE(renderer.render_resilient(scene, kBackground).is_ok());
    return renderer.image();
}

}  // namespace

TEST(OffscreenRender, ShapesLandAtTheirCoordinates) {
    Scene scene;
    scene.fill_rect({10, 10, 20, 20}, kRed);
    scene.fill_circle({70, 30}, 10, kGreen);
    scene.fill_rounded_rect({10, 60, 40, 30}, 10, kBlue);
    scene.line({60, 80}, {95, 80}, 4, kRed);
    Image image = render(scene);
    expect_probes(image, {
                             {15, 15, kRed}, {29, 29, kRed}, {30, 30, kBackground}, {9, 9, kBackground},
                             {70, 30, kGreen}, {78, 30, kGreen}, {70, 42, kBackground}, {61, 21, kBackground},
                             {30, 75, kBlue}, {11, 61, kBackground},  // the rounded corner is cut away
                             {80, 80, kRed}, {80, 84, kBackground},
                         });
}

TEST(OffscreenRender, ClipTransformAndOpacity) {
    Scene scene;
    scene.push_clip({0, 0, 50, 100});
    scene.fill_rect({0, 0, 100, 20}, kRed);  // only the left half shows
    scene.pop_clip();
    scene.push_transform(Transform::translation(40, 40));
    scene.fill_rect({0, 0, 10, 10}, kGreen);  // lands at 40..50
    scene.pop_transform();
    scene.push_opacity(0.5);
    scene.fill_rect({0, 70, 20, 20}, Color::rgb(0xFFFFFF));
    scene.pop_opacity();
    Image image = render(scene);
    Color half = Color::rgb(0xFFFFFF).with_alpha(0.5).over(kBackground);
    // Clipping to x < 50 leaves the red band at 25 and not at 75. The translated square covers
    // 40..50, so 45 is green and 35 is not. Half-opaque white is worked out with `over` against
    // the background, just as blending gives it.
    expect_probes(image, {{25, 10, kRed}, {75, 10, kBackground}, {45, 45, kGreen}, {35, 45, kBackground},
                          {10, 80, half}});
}

TEST(OffscreenRender, ScaleFactorDoublesPixelCoordinates) {
    Scene scene;
    scene.fill_rect({10, 10, 10, 10}, kRed);
    Image image = render(scene, 100, 100, 2.0);
    // At scale 2, the rect 10..20 covers device pixels 20..40, so 21 and 38 are inside while 19
    // and 41 are outside.
    expect_probes(image, {{21, 21, kRed}, {38, 38, kRed}, {41, 41, kBackground}, {19, 19, kBackground}});
}

TEST(OffscreenRender, ImagesCoverAndContain) {
    // A 2x1 picture: left half red, right half blue.
    std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 0, 255, 255};
    // The last argument is the row length in bytes: 2 pixels × 4 bytes = 8.
    auto picture = Image::from_rgba(2, 1, rgba.data(), 8);
    Scene scene;
    scene.image(picture, {0, 0, 40, 40}, ImageFit::Cover);    // fills the square, sides cropped
    scene.image(picture, {50, 0, 40, 40}, ImageFit::Contain);  // letterboxed 40x20 in the middle
    Image image = render(scene);
    // Cover scales the 2:1 picture to 80×40 and crops the sides, so the left half of the square is
    // red and the right half blue. Contain fits it to 40×20 at y 10..30, so y = 5 and y = 35 show
    // background. The tolerance of 40 absorbs the blending from stretching two pixels.
    expect_probes(image, {{2, 2, kRed}, {2, 38, kRed}, {37, 38, kBlue}, {52, 20, kRed}, {87, 20, kBlue},
                          {70, 5, kBackground}, {70, 35, kBackground}},
                  40);
}

TEST(OffscreenRender, UnusableCommandsAreSkippedAndPairsRepaired) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Scene scene;
    scene.fill_rect({nan, 0, 10, 10}, kRed);
    scene.fill_circle({50, 50}, -3, kRed);
    scene.image(nullptr, {0, 0, 10, 10});
    scene.pop_clip();                      // nothing to pop
    scene.push_transform(Transform::translation(50, 0));
    scene.push_clip({0, 0, 10, 10});
    scene.pop_transform();                 // closes the clip as well
    scene.fill_rect({0, 50, 10, 10}, kGreen);  // neither translated nor clipped
    scene.push_opacity(0.5);               // never popped: finished at the end
    OffscreenRenderer renderer(100, 100);
    EXPECT_TRUE(renderer.render_resilient(scene, kBackground).is_ok());
    // Four commands are skipped: the NaN rect, the negative radius, the null image and the
    // unmatched `pop_clip`. Closing the clip through `pop_transform`, and finishing the open
    // opacity at the end, are repairs rather than skips.
    EXPECT_EQ(renderer.skipped_commands(), 4u);
    // Green at (5, 55) and background at (55, 55) show the fill was neither shifted by 50 nor
    // clipped away.
    expect_probes(renderer.image(), {{5, 55, kGreen}, {55, 55, kBackground}});
}

TEST(OffscreenRender, SceneOfOnlyUnusableCommandsFails) {
    Scene scene;
    scene.fill_rect({0, 0, std::numeric_limits<double>::infinity(), 1}, kRed);
    OffscreenRenderer renderer(10, 10);
    // When every command is unusable, nothing is drawn and the render reports failure instead of
    // an empty image.
    EXPECT_FALSE(renderer.render_resilient(scene).is_ok());
}

TEST(OffscreenRender, PngRoundTripKeepsSizeAndPixels) {
    Scene scene;
    scene.fill_rect({0, 0, 37, 23}, kBlue);
    scene.fill_rect({5, 5, 3, 3}, kRed);
    OffscreenRenderer renderer(37, 23);
    ASSERT_TRUE(renderer.render_resilient(scene).is_ok());
    auto png = renderer.encode_png();
    ASSERT_TRUE(png.is_ok());
    ASSERT_GT(png->size(), 8u);
    // A PNG stream begins with byte 0x89 followed by the letters "PNG".
    EXPECT_EQ(std::vector<uint8_t>(png->begin(), png->begin() + 4), (std::vector<uint8_t>{0x89, 'P', 'N', 'G'}));
    auto decoded = OffscreenRenderer::decode_png(*png);
    ASSERT_TRUE(decoded.is_ok()) << decoded.error();
    EXPECT_EQ((*decoded)->width(), 37);
    EXPECT_EQ((*decoded)->height(), 23);
    // Pixel (6, 6) is inside the red square at 5..8; (20, 20) is plain blue.
    EXPECT_TRUE(near(rgb_at(**decoded, 6, 6), to_rgb(kRed)));
    EXPECT_TRUE(near(rgb_at(**decoded, 20, 20), to_rgb(kBlue)));
}

TEST(OffscreenRender, DecodingGarbageFails) {
    // Three bytes without a PNG signature must give an error rather than an image.
    EXPECT_FALSE(OffscreenRenderer::decode_png({1, 2, 3}).is_ok());
}
