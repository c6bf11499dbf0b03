/*
 * Shapes text with Pango, caches the results, and maps between points, byte offsets and caret
 * positions in shaped text. Each measuring and drawing call builds a TextStyle and goes through
 * shape. shape looks up a byte key of the style and text in a least-recently-used cache before
 * making a new layout from the renderer's Pango context. The key does not hold the text scale, so
 * set_text_scale empties the cache whenever the scale changes. The free functions work on the
 * PangoLayout inside a ShapedText and return byte offsets into its UTF-8 text.
 */
#include "orvo_ui/text_renderer.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "orvo_ui/rich_text_layout.h"
#include "orvo_ui/scene.h"
#include "pango_support.h"
#include "utf8.h"

namespace orvo_ui {

namespace {

// Entry count at which store first drops the older half of the cache.
constexpr size_t kCacheLimit = 4096;

// Appends the raw bytes of v, so keys match only on the exact bit pattern; 0.0 and -0.0 give
// different keys.
void append_number(std::string& key, double v) {
    key.append(reinterpret_cast<const char*>(&v), sizeof v);
}

}  // namespace

// A scale that is not above zero, NaN included, becomes 1.0.
TextRenderer::TextRenderer(std::string family, double text_scale)
    : m_family(std::move(family)), m_text_scale(text_scale > 0 ? text_scale : 1.0),
      m_context(pango_support::create_context()) {}

TextRenderer::~TextRenderer() {
    m_cache.clear();
    g_object_unref(static_cast<PangoContext*>(m_context));
}

void TextRenderer::set_text_scale(double scale) {
    // The negated comparison also catches NaN; any rejected scale becomes 1.0.
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1.0;
    // An unchanged scale keeps the cache; a new one empties it, because cache keys do not include
    // the scale.
    if (scale == m_text_scale) return;
    m_text_scale = scale;
    m_cache.clear();
}

// Returns null on a miss; a hit stamps the entry with a fresh counter value, so eviction treats it
// as newest.
std::shared_ptr<const ShapedText> TextRenderer::cached(const std::string& key) {
    auto it = m_cache.find(key);
    if (it == m_cache.end()) return nullptr;
    it->second.last_use = ++m_use_counter;
    return it->second.text;
}

void TextRenderer::store(const std::string& key, std::shared_ptr<const ShapedText> text) {
    evict_if_full();
    m_cache[key] = Entry{std::move(text), ++m_use_counter};
}

void TextRenderer::evict_if_full() {
    if (m_cache.size() < kCacheLimit) return;
    // Drop the least recently used half in one pass.
    std::vector<uint64_t> uses;
    uses.reserve(m_cache.size());
    for (const auto& [key, entry] : m_cache) uses.push_back(entry.last_use);
    // Counter values are all distinct, so the median splits the entries exactly. With 4096
    // entries, the 2048 whose use is below the element at position 2048 are erased, which leaves
    // 2048 before store inserts.
    auto middle = uses.begin() + static_cast<std::ptrdiff_t>(uses.size() / 2);
    std::nth_element(uses.begin(), middle, uses.end());
    uint64_t cutoff = *middle;
    std::erase_if(m_cache, [&](const auto& item) { return item.second.last_use < cutoff; });
}

std::shared_ptr<const ShapedText> TextRenderer::shape(std::string_view text, const TextStyle& style) {
    std::string key;
    // Fixed-size style bytes come first and the text comes last, so text of any length cannot
    // shift the style fields; an absent max_width is keyed as -1.
    key.reserve(text.size() + 48);
    key += 'p';
    append_number(key, style.size);
    append_number(key, style.max_width.value_or(-1));
    key += static_cast<char>(style.wrap);
    key += static_cast<char>(style.italic);
    key.append(reinterpret_cast<const char*>(&style.weight), sizeof style.weight);
    key.append(reinterpret_cast<const char*>(&style.max_lines), sizeof style.max_lines);
    key.append(text);
    if (auto hit = cached(key)) return hit;

    // A miss builds a fresh layout for the style, wraps it, and counts it through note_shaped
    // before caching it.
    PangoLayout* layout = pango_support::new_layout(*this, text, style.size, style.weight, style.italic);
    pango_support::apply_width(layout, style.max_width, style.wrap, style.max_lines);
    auto shaped = std::make_shared<const ShapedText>(layout);
    note_shaped();
    store(key, shaped);
    return shaped;
}

double TextRenderer::measure(std::string_view text, double size) {
    return measure_weighted(text, size, kWeightRegular);
}

double TextRenderer::measure_weighted(std::string_view text, double size, int weight) {
    TextStyle style;
    style.size = size;
    style.weight = weight;
    return shape(text, style)->width();
}

// Uses the height of a shaped two-letter sample as the line height, sharing the cache with
// ordinary shaping.
double TextRenderer::line_height(double size, int weight) {
    TextStyle style;
    style.size = size;
    style.weight = weight;
    return shape("Ag", style)->height();
}

double TextRenderer::draw_text_weighted(Scene& scene, std::string_view text, Point top_left, double size, int weight,
                                        const Color& color, std::optional<double> max_width) {
    TextStyle style;
    style.size = size;
    style.weight = weight;
    // A negative width limit is raised to 0 before shaping.
    if (max_width) style.max_width = std::max(0.0, *max_width);
    auto shaped = shape(text, style);
    scene.text(shaped, top_left, color);
    return shaped->width();
}

void TextRenderer::draw_rich(Scene& scene, const RichTextLayout& layout, Point top_left) {
    // Draws nothing when the rich layout holds no shaped text.
    if (auto shaped = layout.shaped()) scene.text(shaped, top_left, layout.color());
}

// Converts a point to a byte offset, scaling by PANGO_SCALE into Pango units. trailing counts the
// characters to step past when the point lies in the back part of a grapheme, so the result is the
// nearer caret boundary, capped at the text length.
size_t text_index_at(const ShapedText& text, Point p) {
    auto* layout = static_cast<PangoLayout*>(text.pango_layout());
    int index = 0, trailing = 0;
    pango_layout_xy_to_index(layout, static_cast<int>(p.x * PANGO_SCALE), static_cast<int>(p.y * PANGO_SCALE), &index,
                             &trailing);
    std::string_view s = pango_layout_get_text(layout);
    size_t i = static_cast<size_t>(std::max(0, index));
    for (int k = 0; k < trailing; ++k) i = utf8::next_char(s, i);
    return std::min(i, s.size());
}

// Returns a zero-width rectangle at the strong cursor for a byte index, clamped to the text length
// and converted back from Pango units.
Rect caret_rect(const ShapedText& text, size_t index) {
    auto* layout = static_cast<PangoLayout*>(text.pango_layout());
    PangoRectangle strong;
    std::string_view s = pango_layout_get_text(layout);
    pango_layout_get_cursor_pos(layout, static_cast<int>(std::min(index, s.size())), &strong, nullptr);
    return {static_cast<double>(strong.x) / PANGO_SCALE, static_cast<double>(strong.y) / PANGO_SCALE, 0,
            static_cast<double>(strong.height) / PANGO_SCALE};
}

// Finds the byte offset nearest horizontal position x on the line above (direction below zero) or
// below (any other direction). It returns nullopt when moving up from the first line or down from
// the last.
std::optional<size_t> index_on_adjacent_line(const ShapedText& text, size_t index, int direction, double x) {
    auto* layout = static_cast<PangoLayout*>(text.pango_layout());
    std::string_view s = pango_layout_get_text(layout);
    int line = 0, x_pos = 0;
    pango_layout_index_to_line_x(layout, static_cast<int>(std::min(index, s.size())), FALSE, &line, &x_pos);
    int target = line + (direction < 0 ? -1 : 1);
    if (target < 0 || target >= pango_layout_get_line_count(layout)) return std::nullopt;
    PangoLayoutLine* target_line = pango_layout_get_line_readonly(layout, target);
    int found = 0, trailing = 0;
    pango_layout_line_x_to_index(target_line, static_cast<int>(x * PANGO_SCALE), &found, &trailing);
    size_t i = static_cast<size_t>(std::max(0, found));
    for (int k = 0; k < trailing; ++k) i = utf8::next_char(s, i);
    // Past the end of a wrapped (not broken) line, stay before the next line's first character.
    size_t line_end = static_cast<size_t>(target_line->start_index + target_line->length);
    // Example: a wrapped line starting at byte 10 with length 5 ends at 15, so a hit past its end
    // is pulled back to 15.
    if (i > line_end) i = line_end;
    return std::min(i, s.size());
}

}  // namespace orvo_ui
