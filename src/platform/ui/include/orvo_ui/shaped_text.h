#pragma once

namespace orvo_ui {

// A shaped, laid-out piece of text (a Pango layout inside). Made by `TextRenderer`; immutable
// and shareable, so scenes can keep it and repaints reuse it without shaping again.
class ShapedText {
public:
    // Takes ownership of a PangoLayout (toolkit internal).
    explicit ShapedText(void* pango_layout);
    ~ShapedText();
    ShapedText(const ShapedText&) = delete;
    ShapedText& operator=(const ShapedText&) = delete;

    double width() const { return m_width; }
    double height() const { return m_height; }
    // Distance from the top to the first line's baseline.
    double baseline() const { return m_baseline; }
    int line_count() const { return m_lines; }
    bool is_ellipsized() const { return m_ellipsized; }
    void* pango_layout() const { return m_layout; }

private:
    void* m_layout;
    double m_width = 0;
    double m_height = 0;
    double m_baseline = 0;
    int m_lines = 0;
    bool m_ellipsized = false;
};

}  // namespace orvo_ui
