#pragma once

namespace orvo_ui {
class TextRenderer;
}

namespace chat::views {

// Shapes sample text in every style and script the window's first frame shows (sidebar,
// conversation with its reactions, composer), so that frame finds its fonts chosen and loaded.
// Run by the toolkit on a thread of its own while the program starts.
void warm_up_first_frame_text(orvo_ui::TextRenderer& text);

}  // namespace chat::views
