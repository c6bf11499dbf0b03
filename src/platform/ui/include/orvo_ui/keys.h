#pragma once

#include <cstdint>

namespace orvo_ui {

// The toolkit's key codes. The numbers are fixed: applications refer to some of them by value
// (14 activate, 15 focus, 20 edit-last, 21 jump). Letters and digits use their ASCII codes.
enum class Key : uint16_t {
    Unknown = 0,
    Escape = 1,
    Backspace = 2,
    Delete = 3,
    Left = 4,
    Right = 5,
    Home = 6,
    PageUp = 7,
    PageDown = 8,
    Space = 9,
    Insert = 10,
    Menu = 11,  // the context-menu key
    F2 = 12,
    F10 = 13,
    Enter = 14,  // activate
    Tab = 15,    // focus
    Down = 16,
    F5 = 17,
    F11 = 18,
    F12 = 19,
    Up = 20,   // edit-last
    End = 21,  // jump (with Ctrl: to the latest message)
    Digit0 = '0',
    Digit9 = '9',
    A = 'A',
    C = 'C',
    V = 'V',
    X = 'X',
    Y = 'Y',
    Z = 'Z',
};

inline constexpr Key letter_key(char upper) { return static_cast<Key>(upper); }

// Modifier bits carried by key and pointer events.
inline constexpr uint32_t kModAlt = 1;
inline constexpr uint32_t kModSuper = 2;
inline constexpr uint32_t kModShift = 4;  // also "reverse" for the focus key
inline constexpr uint32_t kModCtrl = 32;

}  // namespace orvo_ui
