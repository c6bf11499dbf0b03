#pragma once

#include <functional>
#include <optional>

namespace orvo_ui::frame_scheduler {

// Asks the window loop for a frame no later than `when` (monotonic seconds, see clock::now).
// Widgets with timers (tooltips) use it so an idle loop can keep sleeping until then.
void request_frame_at(double when);
// Asks for a frame as soon as possible; safe from any thread (wakes a sleeping loop).
void request_frame();

// Loop side: the earliest requested time, cleared when taken; nothing when none is pending.
std::optional<double> take_deadline();
// Loop side: peeks without clearing.
std::optional<double> next_deadline();
// Loop side: how to wake the loop from another thread (null to remove).
void set_wake_hook(std::function<void()> hook);

}  // namespace orvo_ui::frame_scheduler
