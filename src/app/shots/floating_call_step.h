#pragma once

// The floating-call step of a shot: what a scene name asks of the detached call surface. It runs
// for every scene and asks nothing unless the name starts with "floating-call".

#include <optional>
#include <string_view>

namespace chat::shots {

struct FloatingCallStep {
    bool detach = false;            // detach the call surface to the desktop at (760, 300)
    bool hover_leave = false;       // pointer hover on the overlay's "Leave call" control
    std::optional<double> collapse; // still value of the overlay's collapse transition (0..1)
    bool drag_back = false;         // drag the surface back into the window, to (720, 210)
    bool reattach = false;          // run the call's reattach action
    std::optional<int> pin_handoff_ms;  // hand-off pinned for review at this many milliseconds
};

// The step for scene `name`.
FloatingCallStep plan_floating_call_step(std::string_view name);

// The collapse value a "floating-call-collapse-{n}" name asks for: 1 - min(n, 1000) / 1000 for a
// decimal n (an optional leading "+", at most 65535); nothing for any other name.
std::optional<double> collapse_from_scene_name(std::string_view name);

}  // namespace chat::shots
