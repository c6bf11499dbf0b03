#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "orvo_ui/color.h"
#include "orvo_ui/geometry.h"
#include "orvo_ui/shaped_text.h"

namespace orvo_ui {

class Scene;
class RichTextLayout;

inline constexpr int kWeightRegular = 400;
inline constexpr int kWeightMedium = 500;
inline constexpr int kWeightSemibold = 600;
inline constexpr int kWeightBold = 700;

// How one piece of text is shaped. Sizes are in logical pixels before the text scale.
struct TextStyle {
    double size = 14;
    int weight = kWeightRegular;
    // With a width: `wrap` breaks lines at it, otherwise one line shortened with "…".
    std::optional<double> max_width;
    bool wrap = false;
    // With wrapping, the number of lines after which the rest is shortened with "…" (0 = all).
    int max_lines = 0;
    bool italic = false;
};

// Shapes and measures text with Pango (HarfBuzz shaping, fontconfig fallback, colour emoji).
// Layouts are cached by content and style, so painting unchanged text again costs no shaping.
// One renderer per thread: Pango objects are not shared between threads.
class TextRenderer {
public:
    // `family` is the font family list ("Noto Sans"); `text_scale` multiplies every size.
    explicit TextRenderer(std::string family = "Noto Sans", double text_scale = 1.0);
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    // Changing the scale drops the cached layouts.
    void set_text_scale(double scale);
    double text_scale() const { return m_text_scale; }
    const std::string& family() const { return m_family; }

    // Width of one line of text in logical pixels.
    double measure(std::string_view text, double size);
    double measure_weighted(std::string_view text, double size, int weight);
    // Height of one line at `size` (ascent + descent, scaled).
    double line_height(double size, int weight = kWeightRegular);

    // The cached layout of `text` in `style`.
    std::shared_ptr<const ShapedText> shape(std::string_view text, const TextStyle& style);

    // Draws one line with its top-left at `top_left`; with `max_width` it is shortened with "…".
    // Returns the drawn width.
    double draw_text_weighted(Scene& scene, std::string_view text, Point top_left, double size, int weight,
                              const Color& color, std::optional<double> max_width = std::nullopt);
    double draw_text(Scene& scene, std::string_view text, Point top_left, double size, const Color& color,
                     std::optional<double> max_width = std::nullopt) {
        return draw_text_weighted(scene, text, top_left, size, kWeightRegular, color, max_width);
    }
    // Draws a shaped rich text (see `RichTextLayout::shape`) with its top-left at `top_left`.
    void draw_rich(Scene& scene, const RichTextLayout& layout, Point top_left);

    // Shaping work done so far and layouts held, for tests and benchmarks.
    uint64_t shaping_count() const { return m_shaping_count; }
    size_t cache_size() const { return m_cache.size(); }

    // Toolkit internals (RichTextLayout): a cached layout for an already built key.
    std::shared_ptr<const ShapedText> cached(const std::string& key);
    void store(const std::string& key, std::shared_ptr<const ShapedText> text);
    void* pango_context() const { return m_context; }
    void note_shaped() { ++m_shaping_count; }

private:
    struct Entry {
        std::shared_ptr<const ShapedText> text;
        uint64_t last_use = 0;
    };
    void evict_if_full();

    std::string m_family;
    double m_text_scale;
    void* m_context;  // PangoContext
    std::unordered_map<std::string, Entry> m_cache;
    uint64_t m_use_counter = 0;
    uint64_t m_shaping_count = 0;
};

// Byte index in the text of a shaped layout nearest to a point relative to the layout's origin.
size_t text_index_at(const ShapedText& text, Point p);
// The caret rectangle (zero width) before byte `index`, relative to the layout's origin.
Rect caret_rect(const ShapedText& text, size_t index);
// Index on the line above (direction -1) or below (+1) nearest to horizontal position `x`;
// nothing when there is no such line.
std::optional<size_t> index_on_adjacent_line(const ShapedText& text, size_t index, int direction, double x);

}  // namespace orvo_ui
