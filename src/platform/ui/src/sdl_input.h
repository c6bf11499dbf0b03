#pragma once

// Translation of SDL events into the toolkit's input events (toolkit internal).
#include <SDL.h>

#include <optional>

#include "orvo_ui/input_event.h"

namespace orvo_ui::sdl_input {

Key key_from_sdl(SDL_Keycode code);
uint32_t modifiers_from_sdl(Uint16 mod);
// `to_logical` converts window coordinates to logical pixels.
std::optional<InputEvent> translate(const SDL_Event& event, double to_logical);

}  // namespace orvo_ui::sdl_input
