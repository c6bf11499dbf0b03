/*
 * Holds UTF-8 text with styled byte-range spans and shapes it into a ShapedText through the
 * renderer's cache. add_span normalises each span and discards the current shaped result. shape
 * builds a byte key from every input that affects layout and reuses a cached result on a hit;
 * otherwise it builds a wrapped Pango layout with per-span attributes. width and height report 0
 * until shape has succeeded.
 */
#include "orvo_ui/rich_text_layout.h"

#include <pango/pangocairo.h>

#include <algorithm>

#include "pango_support.h"
#include "utf8.h"

namespace orvo_ui {

namespace {

// Maps [0, 1] onto 0..65535 with rounding; 0.5 gives 32767.5 + 0.5 = 32768, and values outside the
// range are clamped first.
guint16 channel16(double v) { return static_cast<guint16>(std::clamp(v, 0.0, 1.0) * 65535.0 + 0.5); }

void append_bytes(std::string& key, const void* p, size_t n) { key.append(static_cast<const char*>(p), n); }

}  // namespace

// The text is repaired at construction, so every span offset later indexes valid UTF-8.
RichTextLayout::RichTextLayout(std::string text, double size, Color color, int weight)
    : m_text(utf8::make_valid(text)), m_size(size), m_color(color), m_weight(weight) {}

// A span is clamped to the text, its start is kept no later than its end, and it is then widened
// to character boundaries. With "aé" (é at bytes 1..3), {2, 10} becomes {2, 3} and then {1, 3}.
// Empty spans are dropped.
void RichTextLayout::add_span(const RichSpan& span) {
    RichSpan s = span;
    s.end = std::min(s.end, m_text.size());
    s.start = std::min(s.start, s.end);
    while (!utf8::is_char_boundary(m_text, s.start)) --s.start;
    while (!utf8::is_char_boundary(m_text, s.end)) ++s.end;
    if (s.start < s.end) m_spans.push_back(s);
    // Clearing the shaped result means width and height read 0 until the next shape.
    m_shaped.reset();
}

void RichTextLayout::shape(TextRenderer& renderer, double width, bool keep_in_cache) {
    // The key packs the raw bytes of every layout input in a fixed order and puts the text last
    // after '|'. Two layouts share a cache entry only if all of these bytes match.
    std::string key = "r";
    append_bytes(key, &m_size, sizeof m_size);
    append_bytes(key, &width, sizeof width);
    append_bytes(key, &m_weight, sizeof m_weight);
    append_bytes(key, &m_max_lines, sizeof m_max_lines);
    for (const auto& s : m_spans) {
        append_bytes(key, &s.start, sizeof s.start);
        append_bytes(key, &s.end, sizeof s.end);
        // Channels of -1 stand for an absent colour, so a span without a colour still contributes
        // fixed bytes to the key.
        Color c = s.color.value_or(Color{-1, -1, -1, -1});
        Color b = s.background.value_or(Color{-1, -1, -1, -1});
        append_bytes(key, &c, sizeof c);
        append_bytes(key, &b, sizeof b);
        append_bytes(key, &s.weight, sizeof s.weight);
        key += static_cast<char>(s.underline);
    }
    key += '|';
    key += m_text;
    // On a cache hit the shared result is reused without touching Pango.
    if (auto hit = renderer.cached(key)) {
        m_shaped = hit;
        return;
    }

    PangoLayout* layout = pango_support::new_layout(renderer, m_text, m_size, m_weight, false);
    // Rich text always wraps within the given width, and m_max_lines applies its line limit.
    pango_support::apply_width(layout, width, true, m_max_lines);
    PangoAttrList* attrs = pango_attr_list_new();
    // Each attribute covers exactly the span's byte range.
    auto add = [&](PangoAttribute* a, const RichSpan& s) {
        a->start_index = static_cast<guint>(s.start);
        a->end_index = static_cast<guint>(s.end);
        pango_attr_list_insert(attrs, a);
    };
    for (const auto& s : m_spans) {
        if (s.color) {
            add(pango_attr_foreground_new(channel16(s.color->r), channel16(s.color->g), channel16(s.color->b)), s);
            // Alpha is given a floor of 1, so even a fully transparent span colour yields a
            // nonzero alpha attribute.
            add(pango_attr_foreground_alpha_new(std::max<guint16>(1, channel16(s.color->a))), s);
        }
        if (s.background) {
            add(pango_attr_background_new(channel16(s.background->r), channel16(s.background->g),
                                          channel16(s.background->b)),
                s);
            add(pango_attr_background_alpha_new(std::max<guint16>(1, channel16(s.background->a))), s);
        }
        // A weight of zero or less leaves the layout's base weight in force; otherwise the weight
        // is clamped to [100, 1000].
        if (s.weight > 0) add(pango_attr_weight_new(static_cast<PangoWeight>(std::clamp(s.weight, 100, 1000))), s);
        if (s.underline) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), s);
    }
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    m_shaped = std::make_shared<const ShapedText>(layout);
    renderer.note_shaped();
    // The renderer counts every fresh shape, but the result enters the cache only when
    // keep_in_cache is set.
    if (keep_in_cache) renderer.store(key, m_shaped);
}

double RichTextLayout::height() const { return m_shaped ? m_shaped->height() : 0; }
double RichTextLayout::width() const { return m_shaped ? m_shaped->width() : 0; }

}  // namespace orvo_ui
