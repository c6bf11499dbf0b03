/*
 * Creates the Pango context and layouts used for text, and sets a layout's width limits.
 * create_context turns off hinting and glyph-position rounding so that measured widths scale
 * linearly with size. new_layout builds a layout in the renderer's font family and text scale, and
 * apply_width then sets the width, wrapping and ellipsizing. Builds with AddressSanitizer also get
 * default LeakSanitizer settings that suppress reports from fontconfig.
 */
#include "pango_support.h"

#include <algorithm>
#include <string>

#include "orvo_ui/text_renderer.h"
#include "utf8.h"

namespace orvo_ui::pango_support {

PangoContext* create_context() {
    PangoFontMap* font_map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(font_map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
    return context;
}

PangoLayout* new_layout(TextRenderer& renderer, std::string_view text, double size, int weight, bool italic) {
    auto* layout = pango_layout_new(static_cast<PangoContext*>(renderer.pango_context()));
    // Pango expects valid UTF-8, so invalid input is repaired into a copy first; valid text is
    // passed through unchanged.
    if (utf8::is_valid(text)) {
        pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    } else {
        std::string valid = utf8::make_valid(text);
        pango_layout_set_text(layout, valid.data(), static_cast<int>(valid.size()));
    }
    PangoFontDescription* font = pango_font_description_from_string(renderer.family().c_str());
    // The size is clamped to [0.5, 4096] and multiplied by the renderer's scale, then given in
    // Pango units; for example, 14 at scale 2 becomes 28 pixels, or 28 * PANGO_SCALE.
    double pixels = std::clamp(size, 0.5, 4096.0) * renderer.text_scale();
    pango_font_description_set_absolute_size(font, pixels * PANGO_SCALE);
    pango_font_description_set_weight(font, static_cast<PangoWeight>(std::clamp(weight, 100, 1000)));
    if (italic) pango_font_description_set_style(font, PANGO_STYLE_ITALIC);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    return layout;
}

// Without max_width the layout is left unconstrained. The width clamp keeps width * PANGO_SCALE
// inside int range.
void apply_width(PangoLayout* layout, std::optional<double> max_width, bool wrap, int max_lines) {
    if (!max_width) return;
    double width = std::clamp(*max_width, 0.0, 1.0e6);
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    if (wrap) {
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        // A negative height limits the layout to that many lines, with an ellipsis at the end of
        // the last one. A max_lines of zero or less wraps without any limit.
        if (max_lines > 0) {
            pango_layout_set_height(layout, -max_lines);
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        }
    } else {
        // Without wrapping, the text is held to a single line and ellipsized at the end.
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        pango_layout_set_height(layout, -1);
    }
}

}  // namespace orvo_ui::pango_support

// Fontconfig keeps its font sets and pattern caches for the life of the process; LeakSanitizer
// would report them at exit in every program that shapes text.
#if defined(__SANITIZE_ADDRESS__)
#define ORVO_UI_HAS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVO_UI_HAS_ASAN 1
#endif
#endif
#ifdef ORVO_UI_HAS_ASAN
// LeakSanitizer reads these hooks at start-up. The first drops leaks that come from libfontconfig,
// and the second keeps the list of matched suppressions out of the exit report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
