#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvo_ui/color.h"
#include "orvo_ui/shaped_text.h"
#include "orvo_ui/text_renderer.h"

namespace orvo_ui {

// A highlighted range of a rich text, in bytes of its UTF-8 text (e.g. a mention).
struct RichSpan {
    size_t start = 0;
    size_t end = 0;
    std::optional<Color> color;
    std::optional<Color> background;
    int weight = 0;  // 0 keeps the text's weight
    bool underline = false;
};

// Multi-line text with highlighted spans: wrapped to a width by `shape`, then drawn with
// `TextRenderer::draw_rich`. Spans that fall outside the text or split a character are
// clamped to character boundaries.
class RichTextLayout {
public:
    RichTextLayout(std::string text, double size, Color color, int weight = kWeightRegular);

    void add_span(const RichSpan& span);
    // Shortens the text with "…" after this many lines (0 = no limit).
    void set_max_lines(int lines) { m_max_lines = lines; }

    // Wraps to `width` logical pixels (a cached layout when nothing changed). A caller that only
    // measures text it will not draw soon passes `keep_in_cache = false`: the renderer's cache of
    // layouts then stays with what is drawn.
    void shape(TextRenderer& renderer, double width, bool keep_in_cache = true);
    // Height of the shaped text (0 before `shape`).
    double height() const;
    double width() const;

    const std::string& text() const { return m_text; }
    const Color& color() const { return m_color; }
    std::shared_ptr<const ShapedText> shaped() const { return m_shaped; }

private:
    std::string m_text;
    double m_size;
    Color m_color;
    int m_weight;
    int m_max_lines = 0;
    std::vector<RichSpan> m_spans;
    std::shared_ptr<const ShapedText> m_shaped;
};

}  // namespace orvo_ui
