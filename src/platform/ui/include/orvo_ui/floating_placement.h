#pragma once

#include <optional>

#include "orvo_ui/geometry.h"

namespace orvo_ui {

// Where a floating card is: attached in the window, being dragged, detached to the desktop
// (its own borderless window), or animating its hand-off back into the window.
enum class PlacementState { Attached, Dragging, Detached, HandoffAnimating };

struct DragUpdate {
    bool moved = false;
    bool left_window = false;  // the pointer is outside the window bounds
};

// The placement of one floating card. Window coordinates are logical pixels of the app window;
// desktop (protocol) coordinates are those of the detached surface's reports.
class FloatingPlacement {
public:
    static constexpr double kHandoffSeconds = 0.42;

    // The card's home rectangle in the window and the chrome around its content
    // (left, header on top, right, bottom).
    void set_attached_chrome(const Rect& card, const Insets& chrome);
    const Rect& attached_rect() const { return m_attached; }
    const Insets& chrome() const { return m_chrome; }

    // Starts dragging at `pointer` inside `window_bounds`. Refused (false) while detached or
    // animating a hand-off.
    bool begin_drag(const Rect& window_bounds, Point pointer);
    DragUpdate update_drag(Point pointer);
    // Ends the drag. Returns true when the card was released outside the window (the owner
    // then detaches it); otherwise the card stays where it was dropped, kept inside the window.
    bool end_drag();
    bool is_dragging() const { return m_state == PlacementState::Dragging; }

    // Moves the card onto the desktop at `desktop_rect`; it waits for the toolkit's adoption.
    void detach_to_desktop(const Rect& desktop_rect);
    void confirm_app_adoption() { m_adopted = true; }
    bool is_adopted() const { return m_adopted; }
    // A geometry report moved the desktop surface.
    void move_detached_by(Point delta);
    // The desktop surface came back: animate from where it was to the home rectangle.
    void reattach_to_app(double now);

    // Freezes the hand-off clock at `milliseconds` after its start (for shots).
    void pin_handoff_for_visual_review(double milliseconds);

    PlacementState state(double now) const;
    bool is_handoff_animating(double now) const;
    // Where the card is drawn (window coordinates; desktop coordinates while detached).
    Rect rect(double now) const;
    // A small lift while dragged and a settle-in scale during the hand-off, about the card's centre.
    Transform presentation_transform(double now) const;
    // The rectangle in the floating-surface protocol's coordinates (the desktop surface while
    // detached, else the window rectangle).
    Rect protocol_rect(double now) const;
    // Back to attached at home, nothing pinned.
    void reset();

private:
    double handoff_progress(double now) const;

    PlacementState m_state = PlacementState::Attached;
    Rect m_attached;
    Insets m_chrome;
    Point m_offset;         // where a drop inside the window left the card, from its home
    Rect m_window_bounds;
    Point m_drag_start;
    Point m_drag_pointer;
    Point m_drag_origin_offset;
    bool m_pointer_outside = false;
    Rect m_desktop;
    bool m_adopted = false;
    Rect m_handoff_from;
    double m_handoff_start = 0;
    std::optional<double> m_pinned_ms;
};

}  // namespace orvo_ui
