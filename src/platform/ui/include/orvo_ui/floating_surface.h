#pragma once

#include <string>

#include "orvo_ui/geometry.h"

namespace orvo_ui {

// What an application supplies for a card that left the window: the toolkit shows it in a
// borderless desktop window of its own.
struct FloatingSurfaceDescriptor {
    std::string id;              // e.g. "chat-call:c_huddle"
    std::string title;
    std::string application_id;
    std::string key;             // stable key for remembering the surface
    Size size;                   // logical pixels
    uint32_t flags = 0;          // bit 0: keep above other windows
};

inline constexpr uint32_t kSurfaceKeepAbove = 1;

// Reports the toolkit sends back about a floating surface.
struct FloatingSurfaceReport {
    enum class Kind {
        Adopted,   // the desktop window exists and shows the surface
        Moved,     // the desktop window moved by `delta` (desktop pixels)
        Returned,  // the surface was dragged back into the application window
        Closed,    // the desktop window was closed by the user
    };
    Kind kind = Kind::Adopted;
    std::string id;
    Point delta;
    Rect desktop_rect;  // the surface's rectangle on the desktop after the report
};

}  // namespace orvo_ui
