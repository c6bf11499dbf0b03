#pragma once

// GStreamer for the whole process: started once, on first use.

#include <string_view>

namespace chat {

// Starts GStreamer when it has not started yet; true when it is ready. Call tones are played
// only when this held at start.
bool start_gstreamer();
// Whether GStreamer started and can make elements of the factory `name`.
bool gstreamer_has_element(std::string_view name);

}  // namespace chat
