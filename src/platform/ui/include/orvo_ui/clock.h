#pragma once

namespace orvo_ui::clock {

// Seconds on a monotonic clock; the toolkit's "now" for animations, tooltips and frames.
double now();

}  // namespace orvo_ui::clock
