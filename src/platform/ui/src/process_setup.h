#pragma once

#include "orvo_ui/launch_config.h"

namespace orvo_ui {

// Applies the configuration's environment defaults, fonts and preferred locale (toolkit internal;
// done once before the window opens or a shot renders).
void prepare_process(const LaunchConfig& config);

}  // namespace orvo_ui
