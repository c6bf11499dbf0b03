#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "orvo_ui/geometry.h"
#include "orvo_ui/keys.h"

namespace orvo_ui {

enum class PointerButton : uint8_t { Primary, Secondary, Middle };

// Pointer positions are in logical pixels of the window the event belongs to.
struct PointerMoveEvent {
    Point position;
    uint32_t modifiers = 0;
};

struct PointerButtonEvent {
    Point position;
    PointerButton button = PointerButton::Primary;
    bool pressed = true;
    int clicks = 1;  // 2 for a double click, 3 for a triple click
    uint32_t modifiers = 0;
};

// Wheel movement: positive dy scrolls towards the top (older content). Line-based deltas count
// lines; precise (touchpad) deltas are in physical pixels, so divide them by the scale factor.
struct WheelEvent {
    Point position;
    double dx = 0;
    double dy = 0;
    bool precise = false;
    uint32_t modifiers = 0;
};

struct KeyEvent {
    Key key = Key::Unknown;
    bool pressed = true;
    bool repeat = false;
    uint32_t modifiers = 0;

    bool has(uint32_t mod) const { return (modifiers & mod) != 0; }
};

// Committed text (after the input method).
struct TextEvent {
    std::string text;
};

// The input method's composition in progress; an empty text ends the composition.
struct TextEditingEvent {
    std::string text;
    int cursor = 0;  // in characters within the composition
};

struct PointerLeaveEvent {};
struct FocusChangeEvent {
    bool focused = true;
};

using InputEvent = std::variant<PointerMoveEvent, PointerButtonEvent, WheelEvent, KeyEvent, TextEvent,
                                TextEditingEvent, PointerLeaveEvent, FocusChangeEvent>;

}  // namespace orvo_ui
