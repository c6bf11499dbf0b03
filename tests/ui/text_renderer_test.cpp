/*
 * Tests TextRenderer and RichTextLayout: width under text scale and weight, empty and invalid
 * UTF-8, colour emoji pixels, the shaping cache across repaints, ellipsizing and wrapping to a
 * width or line cap, span backgrounds, and caret and hit-test agreement. Drawing tests build a
 * Scene with draw_text or draw_rich, rasterise it with OffscreenRenderer over black and sample
 * pixels with the test helpers. A RichTextLayout must be shaped against the same TextRenderer at a
 * width before draw_rich or its size queries are used.
 */
#include <gtest/gtest.h>

#include "orvo_ui/offscreen_renderer.h"
#include "orvo_ui/rich_text_layout.h"
#include "orvo_ui/scene.h"
#include "orvo_ui/text_renderer.h"
#include "pixel_helpers.h"

using namespace orvo_ui;
using orvo_ui::test::is_colourful;
using orvo_ui::test::rgb_at;

TEST(TextRenderer, WidthFollowsTheTextScale) {
    TextRenderer text;
    const std::string sample = "Shipping the composer on the shared TextInput";
    double at_one = text.measure(sample, 15);
    ASSERT_GT(at_one, 100);
    text.set_text_scale(1.5);
    double at_one_and_half = text.measure(sample, 15);
    // The ratio must be 1.5 within 1%; for example, a 300 px line at scale 1 should measure
    // between about 445.5 and 454.5 px at 1.5.
    EXPECT_NEAR(at_one_and_half / at_one, 1.5, 0.015);
    // Bold is compared with regular at the same 1.5 scale, so weight widens text on top of
    // scaling.
    EXPECT_GT(text.measure_weighted(sample, 15, kWeightBold), at_one_and_half);
}

TEST(TextRenderer, EmptyAndInvalidTextMeasureSafely) {
    TextRenderer text;
    // Empty text measures exactly zero, not a minimum advance.
    EXPECT_DOUBLE_EQ(text.measure("", 14), 0);
    // Invalid UTF-8 is drawn with replacement characters instead of being cut off.
    EXPECT_GT(text.measure("ab\xff\xfe" "cd", 14), text.measure("abcd", 14));
}

TEST(TextRenderer, ColourEmojiProduceColouredPixels) {
    TextRenderer text;
    Scene scene;
    // Emoji at y 4 and size 32 stay within rows 0–49; the plain text at y 60 falls within rows
    // 55–99. Both ask for white, so any colour must come from the emoji glyphs themselves.
    text.draw_text(scene, "🎉🚀❤️", {4, 4}, 32, Color::rgb(0xFFFFFF));
    text.draw_text(scene, "plain grey text", {4, 60}, 20, Color::rgb(0xFFFFFF));
    OffscreenRenderer renderer(200, 100);
    ASSERT_TRUE(renderer.render_resilient(scene, Color::rgb(0x000000)).is_ok());
    int emoji_colourful = 0, text_colourful = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 200; ++x) emoji_colourful += is_colourful(rgb_at(renderer.image(), x, y));
    for (int y = 55; y < 100; ++y)
        for (int x = 0; x < 200; ++x) text_colourful += is_colourful(rgb_at(renderer.image(), x, y));
    // Over 200 coloured pixels for the emoji, while white text with its grey anti-aliasing must
    // add none.
    EXPECT_GT(emoji_colourful, 200);
    EXPECT_EQ(text_colourful, 0);
}

TEST(TextRenderer, RepaintingUnchangedTextShapesNothing) {
    TextRenderer text;
    // Each paint shapes 50 distinct row strings plus one rich layout: 51 shapes.
    auto paint = [&] {
        Scene scene;
        for (int i = 0; i < 50; ++i)
            text.draw_text(scene, "row " + std::to_string(i), {0, i * 20.0}, 14, Color::rgb(0xFFFFFF));
        RichTextLayout rich("hello @Dana, look 🎉", 14, Color::rgb(0xFFFFFF));
        // The span covers the half-open range [6, 11), the mention word after "hello ", in bold
        // with its own background.
        rich.add_span({6, 11, Color::rgb(0x88AAFF), Color::rgb(0x223355), kWeightBold});
        rich.shape(text, 200);
        text.draw_rich(scene, rich, {0, 0});
    };
    paint();
    uint64_t after_first = text.shaping_count();
    // 51 shows that the rich layout, span included, is shaped as a single unit.
    EXPECT_EQ(after_first, 51u);
    paint();
    // Identical strings, sizes and scale come from the cache, so the count does not move.
    EXPECT_EQ(text.shaping_count(), after_first);
    text.set_text_scale(2);
    paint();
    // A new text scale invalidates every cached shape, so all 51 are shaped once more.
    EXPECT_EQ(text.shaping_count(), 2 * after_first);
}

TEST(TextRenderer, EllipsisKeepsWithinWidth) {
    TextRenderer text;
    const std::string long_text = "a channel name that is much too long for its row";
    TextStyle style;
    style.size = 14;
    style.max_width = 120;
    auto shaped = text.shape(long_text, style);
    EXPECT_TRUE(shaped->is_ellipsized());
    // Half a pixel of slack for rounding the ellipsized width.
    EXPECT_LE(shaped->width(), 120.5);
    EXPECT_EQ(shaped->line_count(), 1);
    style.max_width = 2000;
    // The same text at ample width is not cut, so ellipsizing depends on the width, not the
    // length.
    EXPECT_FALSE(text.shape(long_text, style)->is_ellipsized());
}

TEST(RichTextLayout, WrapsToWidthAndGrowsInHeight) {
    TextRenderer text;
    RichTextLayout narrow("The quick brown fox jumps over the lazy dog again and again", 14, Color::rgb(0xFFFFFF));
    narrow.shape(text, 80);
    RichTextLayout wide("The quick brown fox jumps over the lazy dog again and again", 14, Color::rgb(0xFFFFFF));
    wide.shape(text, 2000);
    // At 80 px the text wraps over many lines, so its height exceeds three single lines.
    EXPECT_GT(narrow.height(), 3 * wide.height());
    EXPECT_LE(narrow.width(), 80.5);
    EXPECT_GT(narrow.shaped()->line_count(), 3);

    RichTextLayout limited("The quick brown fox jumps over the lazy dog again and again", 14, Color::rgb(0xFFFFFF));
    // With a cap of two lines, wrapping stops at the second line and ends it with an ellipsis.
    limited.set_max_lines(2);
    limited.shape(text, 80);
    EXPECT_EQ(limited.shaped()->line_count(), 2);
    EXPECT_TRUE(limited.shaped()->is_ellipsized());
}

TEST(RichTextLayout, MentionBackgroundIsPainted) {
    TextRenderer text;
    RichTextLayout rich("hi @Dana there", 20, Color::rgb(0xFFFFFF));
    // Range [3, 8) is the mention word: white ink on a pure blue background.
    rich.add_span({3, 8, Color::rgb(0xFFFFFF), Color::rgb(0x0000FF), 0});
    rich.add_span({100, 120, Color::rgb(0xFF0000), std::nullopt, 0});  // outside the text: ignored
    rich.shape(text, 400);
    Scene scene;
    text.draw_rich(scene, rich, {0, 0});
    OffscreenRenderer renderer(300, 40);
    ASSERT_TRUE(renderer.render_resilient(scene, Color::rgb(0x000000)).is_ok());
    // The expected horizontal extent of the mention background: from the end of "hi " to the end
    // of the mention word.
    double mention_left = text.measure("hi ", 20), mention_right = text.measure("hi @Dana", 20);
    int blue = 0, blue_outside = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 300; ++x) {
            auto p = rgb_at(renderer.image(), x, y);
            // Counts only near-pure blue pixels; anti-aliased edges may fall below the threshold.
            if (p.b > 200 && p.r < 60 && p.g < 60) {
                // One pixel of slack on each side for rounding.
                if (x >= mention_left - 1 && x <= mention_right + 1)
                    ++blue;
                else
                    ++blue_outside;
            }
        }
    EXPECT_GT(blue, 100);
    // No blue outside the mention means the background neither bleeds nor comes from the
    // out-of-range span.
    EXPECT_EQ(blue_outside, 0);
}

TEST(TextRenderer, CaretAndHitTestingAgree) {
    TextRenderer text;
    TextStyle style;
    style.size = 16;
    auto shaped = text.shape("héllo wörld", style);
    // Indices are byte offsets: é and ö take two bytes each, so 3 follows é, 6 precedes the space
    // and 13 is the end.
    for (size_t index : {0u, 1u, 3u, 6u, 13u}) {
        Rect caret = caret_rect(*shaped, index);
        // Probing half a pixel right of the caret, at mid-height, must map back to the same index.
        EXPECT_EQ(text_index_at(*shaped, {caret.x + 0.5, caret.y + caret.height / 2}), index) << index;
    }
    // Points left of the text clamp to 0, and points far right clamp to the byte length, 13.
    EXPECT_EQ(text_index_at(*shaped, {-50, 5}), 0u);
    EXPECT_EQ(text_index_at(*shaped, {5000, 5}), std::string("héllo wörld").size());
}
