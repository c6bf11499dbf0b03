#pragma once

#include <cstdint>

namespace orvo_base {

// The fixed instant that stands in for "now" when a clock reads before the epoch, and that
// rendered scenes date their messages against (2026-06-26 12:40 UTC).
inline constexpr std::int64_t kReferenceInstant = 1782477600;

// `seconds`, or kReferenceInstant when it lies before the epoch.
constexpr std::int64_t at_or_after_epoch(std::int64_t seconds) { return seconds < 0 ? kReferenceInstant : seconds; }

// Whole seconds since the epoch by the system clock (kReferenceInstant before the epoch).
std::int64_t wall_clock_seconds();

}  // namespace orvo_base
