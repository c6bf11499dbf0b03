#pragma once

// The named scenes of the shot renderer: each puts a freshly constructed application into the
// state the scene shows. Names outside the table get the reset state.

#include <string>

namespace chat {
class ChatApp;
}

namespace chat::shots {

// Thread closed, side panel closed (override closed, value 0), no call.
void reset_scene(ChatApp& app);
// Applies the scene `name` (before the first update).
void apply_scene(ChatApp& app, const std::string& name);
// The part of a scene that needs the laid-out viewport (menus kept inside it).
void apply_scene_after_layout(ChatApp& app, const std::string& name);

}  // namespace chat::shots
