/*
 * Delays hover tooltips: pointing at a labelled node makes it pending, tick shows it once its
 * delay has passed, and draw paints whichever node is visible.
 */
#include "orvo_ui/tooltip_host.h"

#include "orvo_ui/frame_scheduler.h"
#include "orvo_ui/painters.h"

namespace orvo_ui {

void TooltipHost::on_pointer(double now, const std::optional<AccessNode>& node) {
    // Leaving every node, or reaching one without a label, cancels both the pending and the shown
    // tooltip.
    if (!node || node->label.empty()) {
        m_pending.reset();
        m_visible.reset();
        return;
    }
    if (m_visible && m_visible->id == node->id) {
        m_visible = node;  // follow label or rectangle changes
        return;
    }
    // Staying on the pending node keeps its original due time, so small pointer moves do not
    // restart the delay.
    if (m_pending && m_pending->id == node->id) return;
    m_visible.reset();
    m_pending = node;
    m_due = now + m_delay;
    // Asks for a frame at the due time, so one is drawn when the tooltip becomes due even without
    // further input.
    frame_scheduler::request_frame_at(m_due);
}

// Returns true only on the tick that promotes the pending node to visible.
bool TooltipHost::tick(double now) {
    if (!m_pending || now < m_due) return false;
    m_visible = std::move(m_pending);
    m_pending.reset();
    return true;
}

void TooltipHost::draw(Scene& scene, TextRenderer& text, const Theme& theme, const Rect& viewport) const {
    if (m_visible) draw_hover_tooltip(scene, text, theme, m_visible->label, m_visible->rect, viewport);
}

}  // namespace orvo_ui
