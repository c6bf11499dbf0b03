#include "orvo_ui/state.h"

namespace orvo_ui {

// Stores the theme, and uses a scale factor of 1.0 unless the given scale is positive.
State::State(Theme theme_in, double scale) : theme(std::move(theme_in)), scale_factor(scale > 0 ? scale : 1.0) {}

}  // namespace orvo_ui
