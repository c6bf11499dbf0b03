/*
 * Wraps a Pango layout given as an untyped pointer. Its pixel size, baseline, line count and
 * ellipsis state are measured once at construction by dividing Pango units by PANGO_SCALE, and the
 * destructor releases one reference to the layout.
 */
#include "orvo_ui/shaped_text.h"

#include <pango/pangocairo.h>

namespace orvo_ui {

ShapedText::ShapedText(void* pango_layout) : m_layout(pango_layout) {
    auto* layout = static_cast<PangoLayout*>(m_layout);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    m_width = static_cast<double>(logical.width) / PANGO_SCALE;
    m_height = static_cast<double>(logical.height) / PANGO_SCALE;
    m_baseline = static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
    m_lines = pango_layout_get_line_count(layout);
    m_ellipsized = pango_layout_is_ellipsized(layout);
}

ShapedText::~ShapedText() { g_object_unref(static_cast<PangoLayout*>(m_layout)); }

}  // namespace orvo_ui
