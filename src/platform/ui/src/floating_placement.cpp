/*
 * Tracks where a floating card sits: attached to the app window at an offset, dragged by the
 * pointer, detached to a desktop rectangle, or animating back from there. begin_drag, update_drag
 * and end_drag move the offset, and end_drag returns true when the drop happened outside the
 * window. rect, state and presentation_transform take the current time, because the handoff is
 * computed from elapsed time rather than from stored progress.
 */
#include "orvo_ui/floating_placement.h"

#include <algorithm>

namespace orvo_ui {

void FloatingPlacement::set_attached_chrome(const Rect& card, const Insets& chrome) {
    m_attached = card;
    m_chrome = chrome;
}

bool FloatingPlacement::begin_drag(const Rect& window_bounds, Point pointer) {
    if (m_state == PlacementState::Detached || m_state == PlacementState::HandoffAnimating) return false;
    m_state = PlacementState::Dragging;
    m_window_bounds = window_bounds;
    m_drag_start = pointer;
    m_drag_pointer = pointer;
    m_drag_origin_offset = m_offset;
    m_pointer_outside = false;
    return true;
}

DragUpdate FloatingPlacement::update_drag(Point pointer) {
    DragUpdate update;
    if (m_state != PlacementState::Dragging) return update;
    update.moved = !(pointer == m_drag_pointer);
    m_drag_pointer = pointer;
    // The new offset is the offset at drag start plus the pointer's travel, so the card keeps its
    // grip point.
    m_offset = {m_drag_origin_offset.x + pointer.x - m_drag_start.x, m_drag_origin_offset.y + pointer.y - m_drag_start.y};
    m_pointer_outside = !m_window_bounds.contains(pointer);
    update.left_window = m_pointer_outside;
    return update;
}

bool FloatingPlacement::end_drag() {
    if (m_state != PlacementState::Dragging) return false;
    m_state = PlacementState::Attached;
    if (m_pointer_outside) return true;
    // Keep the dropped card inside the window.
    Rect r = m_attached.translated(m_offset.x, m_offset.y);
    double dx = 0, dy = 0;
    // Right and bottom overflow is pulled back first, then left and top win, so a card wider than
    // the window ends flush with its left edge. Window 0..800 and card 700..900 give dx -100.
    if (r.right() > m_window_bounds.right()) dx = m_window_bounds.right() - r.right();
    if (r.x + dx < m_window_bounds.x) dx = m_window_bounds.x - r.x;
    if (r.bottom() > m_window_bounds.bottom()) dy = m_window_bounds.bottom() - r.bottom();
    if (r.y + dy < m_window_bounds.y) dy = m_window_bounds.y - r.y;
    m_offset = {m_offset.x + dx, m_offset.y + dy};
    return false;
}

void FloatingPlacement::detach_to_desktop(const Rect& desktop_rect) {
    m_state = PlacementState::Detached;
    m_desktop = desktop_rect;
    m_adopted = false;
}

void FloatingPlacement::move_detached_by(Point delta) {
    if (m_state == PlacementState::Detached) m_desktop = m_desktop.translated(delta.x, delta.y);
}

void FloatingPlacement::reattach_to_app(double now) {
    // An attached card replays the handoff only when a pinned time is set. The animation starts
    // from the desktop rectangle or from wherever the card currently is.
    if (m_state == PlacementState::Attached && !m_pinned_ms) return;
    m_handoff_from = m_state == PlacementState::Detached ? m_desktop : rect(now);
    m_state = PlacementState::HandoffAnimating;
    m_handoff_start = now;
    m_offset = {};
    m_adopted = false;
}

void FloatingPlacement::pin_handoff_for_visual_review(double milliseconds) { m_pinned_ms = std::max(0.0, milliseconds); }

double FloatingPlacement::handoff_progress(double now) const {
    // A pinned time freezes progress at that point instead of following the clock.
    double elapsed = m_pinned_ms ? *m_pinned_ms / 1000.0 : now - m_handoff_start;
    return std::clamp(elapsed / kHandoffSeconds, 0.0, 1.0);
}

PlacementState FloatingPlacement::state(double now) const {
    // Once progress reaches 1 callers see Attached, though m_state stays HandoffAnimating until
    // another transition.
    if (m_state == PlacementState::HandoffAnimating && handoff_progress(now) >= 1) return PlacementState::Attached;
    return m_state;
}

bool FloatingPlacement::is_handoff_animating(double now) const {
    return m_state == PlacementState::HandoffAnimating && !m_pinned_ms && handoff_progress(now) < 1;
}

Rect FloatingPlacement::rect(double now) const {
    switch (m_state) {
        case PlacementState::Detached: return m_desktop;
        case PlacementState::HandoffAnimating: {
            double t = handoff_progress(now);
            // Cubic ease-out: t of 0.5 covers 0.875 of the way.
            double eased = 1 - (1 - t) * (1 - t) * (1 - t);
            return lerp(m_handoff_from, m_attached, eased);
        }
        case PlacementState::Attached:
        case PlacementState::Dragging: return m_attached.translated(m_offset.x, m_offset.y);
    }
    return m_attached;
}

Transform FloatingPlacement::presentation_transform(double now) const {
    Rect r = rect(now);
    if (m_state == PlacementState::Dragging) return Transform::scaling_about(r.center(), 1.02);
    if (m_state == PlacementState::HandoffAnimating) {
        double t = handoff_progress(now);
        // The card grows from 94% to full size over the handoff, and while dragged it is drawn 2%
        // larger.
        return Transform::scaling_about(r.center(), 0.94 + 0.06 * t);
    }
    return Transform::identity();
}

Rect FloatingPlacement::protocol_rect(double now) const { return rect(now); }

void FloatingPlacement::reset() { *this = FloatingPlacement(); }

}  // namespace orvo_ui
