#include "orvo_ui/avatar.h"

#include <glib.h>

#include <algorithm>
#include <vector>

#include "orvo_ui/contrast.h"
#include "orvo_ui/scene.h"
#include "orvo_ui/text_renderer.h"
#include "text_boundaries.h"
#include "utf8.h"

namespace orvo_ui {

void Avatar::draw_at(Scene& scene, TextRenderer& text, Point center, double radius, std::string_view initials,
                     const Color& color) {
    if (!(radius > 0)) return;
    scene.fill_circle(center, radius, color);
    if (initials.empty()) return;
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

std::string Avatar::initials_for_name(std::string_view name) {
    std::string valid = utf8::make_valid(name);
    // Words are runs of non-space characters; each initial is the word's first grapheme.
    std::vector<std::pair<size_t, size_t>> words;
    size_t i = 0;
    while (i < valid.size()) {
        while (i < valid.size() && g_unichar_isspace(utf8::decode_at(valid, i))) i = utf8::next_char(valid, i);
        if (i >= valid.size()) break;
        size_t start = i;
        while (i < valid.size() && !g_unichar_isspace(utf8::decode_at(valid, i))) i = utf8::next_char(valid, i);
        words.emplace_back(start, i);
    }
    if (words.empty()) return "";
    // The first `count` graphemes of a word, upper-cased.
    auto initial = [&](std::pair<size_t, size_t> word, int count) {
        std::string_view w(valid.data() + word.first, word.second - word.first);
        auto stops = text_boundaries::compute(w);
        size_t end = 0;
        for (int k = 0; k < count && end < w.size(); ++k) end = text_boundaries::next_caret(stops, end, w.size());
        gchar* upper = g_utf8_strup(w.data(), static_cast<gssize>(end));
        std::string result = upper;
        g_free(upper);
        return result;
    };
    // Two words or more: the first letters of the first two; one word: its first two letters.
    if (words.size() == 1) return initial(words.front(), 2);
    return initial(words[0], 1) + initial(words[1], 1);
}

}  // namespace orvo_ui
