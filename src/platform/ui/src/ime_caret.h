#pragma once

// Where the focused text input's caret was last drawn, so the window can place the input
// method's candidate window next to it (toolkit internal; UI thread only).
#include <optional>

#include "orvo_ui/geometry.h"

namespace orvo_ui::ime_caret {

void report(const Rect& caret);
// The caret reported since the last call, if any.
std::optional<Rect> take();

}  // namespace orvo_ui::ime_caret
