/*
 * Draws a round avatar: a filled circle with the initials centred on it, in white or near-black,
 * whichever contrasts more with the fill.
 */
#include "orvo_ui/avatar.h"

#include "orvo_ui/contrast.h"
#include "orvo_ui/initials.h"
#include "orvo_ui/scene.h"
#include "orvo_ui/text_renderer.h"
#include "utf8.h"

namespace orvo_ui {

void Avatar::draw_at(Scene& scene, TextRenderer& text, Point center, double radius, std::string_view initials,
                     const Color& color) {
    // The negated comparison also rejects a NaN radius.
    if (!(radius > 0)) return;
    scene.fill_circle(center, radius, color);
    if (initials.empty()) return;
    // Two or more characters are drawn smaller: radius 20 gives size 15.6 for two initials and 18
    // for one.
    double size = radius * (utf8::char_count(initials) > 1 ? 0.78 : 0.9);
    Color ink = contrast_ratio(Color::rgb(0xFFFFFF), color) >= contrast_ratio(Color::rgb(0x15161A), color)
                    ? Color::rgb(0xFFFFFF)
                    : Color::rgb(0x15161A);
    TextStyle style;
    style.size = size;
    style.weight = kWeightSemibold;
    auto shaped = text.shape(initials, style);
    // Text scale is already in the shaped size; centre the ink box on the circle.
    scene.text(shaped, {center.x - shaped->width() / 2, center.y - shaped->height() / 2}, ink);
}

std::string Avatar::initials_for_name(std::string_view name) { return orvo_ui::initials_for_name(name); }

}  // namespace orvo_ui
