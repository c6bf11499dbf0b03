/*
 * Converts SDL2 events into the toolkit's input events. key_from_sdl maps keycodes to Key values,
 * and modifiers_from_sdl folds SDL modifier bits into the toolkit's flags. translate picks a
 * result for each event type and scales pointer positions by to_logical. It returns nullopt for
 * buttons, window events and event types it does not handle.
 */
#include "sdl_input.h"

namespace orvo_ui::sdl_input {

Key key_from_sdl(SDL_Keycode code) {
    switch (code) {
        case SDLK_ESCAPE: return Key::Escape;
        case SDLK_BACKSPACE: return Key::Backspace;
        case SDLK_DELETE: return Key::Delete;
        case SDLK_LEFT: return Key::Left;
        case SDLK_RIGHT: return Key::Right;
        case SDLK_UP: return Key::Up;
        case SDLK_DOWN: return Key::Down;
        case SDLK_HOME: return Key::Home;
        case SDLK_END: return Key::End;
        case SDLK_PAGEUP: return Key::PageUp;
        case SDLK_PAGEDOWN: return Key::PageDown;
        case SDLK_SPACE: return Key::Space;
        case SDLK_INSERT: return Key::Insert;
        case SDLK_APPLICATION: return Key::Menu;
        case SDLK_F2: return Key::F2;
        case SDLK_F5: return Key::F5;
        case SDLK_F10: return Key::F10;
        case SDLK_F11: return Key::F11;
        case SDLK_F12: return Key::F12;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
        case SDLK_RETURN2: return Key::Enter;
        case SDLK_TAB: return Key::Tab;
        default: break;
    }
    // SDL2 letter keycodes are the contiguous lowercase ASCII codes, so each letter maps to the
    // Key valued at its uppercase character: SDLK_c becomes 'C'. Digits map to '0'..'9' in the
    // same way.
    if (code >= SDLK_a && code <= SDLK_z) return static_cast<Key>('A' + (code - SDLK_a));
    if (code >= SDLK_0 && code <= SDLK_9) return static_cast<Key>('0' + (code - SDLK_0));
    return Key::Unknown;
}

uint32_t modifiers_from_sdl(Uint16 mod) {
    uint32_t m = 0;
    // Each SDL mask covers both the left and right keys, so either Shift sets kModShift.
    if (mod & KMOD_SHIFT) m |= kModShift;
    if (mod & KMOD_CTRL) m |= kModCtrl;
    if (mod & KMOD_ALT) m |= kModAlt;
    if (mod & KMOD_GUI) m |= kModSuper;
    return m;
}

std::optional<InputEvent> translate(const SDL_Event& e, double to_logical) {
    // Pointer and wheel events take their modifiers from SDL's current modifier state, while key
    // events use the modifiers carried in their own keysym.
    uint32_t mods = modifiers_from_sdl(static_cast<Uint16>(SDL_GetModState()));
    switch (e.type) {
        case SDL_MOUSEMOTION:
            // Positions are multiplied by to_logical, so x = 300 with a factor of 0.5 becomes 150.
            return PointerMoveEvent{{e.motion.x * to_logical, e.motion.y * to_logical}, mods};
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            PointerButton button;
            // Buttons other than left, right and middle produce no event.
            if (e.button.button == SDL_BUTTON_LEFT) button = PointerButton::Primary;
            else if (e.button.button == SDL_BUTTON_RIGHT) button = PointerButton::Secondary;
            else if (e.button.button == SDL_BUTTON_MIDDLE) button = PointerButton::Middle;
            else return std::nullopt;
            return PointerButtonEvent{{e.button.x * to_logical, e.button.y * to_logical}, button,
                                      e.type == SDL_MOUSEBUTTONDOWN, e.button.clicks, mods};
        }
        case SDL_MOUSEWHEEL: {
            int mx = 0, my = 0;
            // The wheel event is placed at the current mouse position. Flipped wheels have both
            // deltas negated, so the sign means the same direction either way.
            SDL_GetMouseState(&mx, &my);
            double dx = e.wheel.preciseX, dy = e.wheel.preciseY;
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
                dx = -dx;
                dy = -dy;
            }
            return WheelEvent{{mx * to_logical, my * to_logical}, dx, dy, false, mods};
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // A nonzero SDL repeat count marks the event as an auto-repeat.
            return KeyEvent{key_from_sdl(e.key.keysym.sym), e.type == SDL_KEYDOWN, e.key.repeat != 0,
                            modifiers_from_sdl(e.key.keysym.mod)};
        case SDL_TEXTINPUT:
            return TextEvent{e.text.text};
        case SDL_TEXTEDITING:
            return TextEditingEvent{e.edit.text, e.edit.start};
        case SDL_WINDOWEVENT:
            // Only pointer leave and focus gained or lost are translated; every other window event
            // yields nullopt.
            if (e.window.event == SDL_WINDOWEVENT_LEAVE) return PointerLeaveEvent{};
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) return FocusChangeEvent{true};
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) return FocusChangeEvent{false};
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

}  // namespace orvo_ui::sdl_input
