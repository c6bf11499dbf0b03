#pragma once

// Pango helpers shared by the text renderer and rich text (toolkit internal).
#include <pango/pangocairo.h>

#include <optional>
#include <string_view>

namespace orvo_ui {
class TextRenderer;
}

namespace orvo_ui::pango_support {

// A context with hinting off and unrounded glyph positions, so widths scale linearly with size.
PangoContext* create_context();
// A layout of valid UTF-8 (invalid bytes become U+FFFD) in the renderer's family and scale.
PangoLayout* new_layout(TextRenderer& renderer, std::string_view text, double size, int weight, bool italic);
void apply_width(PangoLayout* layout, std::optional<double> max_width, bool wrap, int max_lines);

}  // namespace orvo_ui::pango_support
