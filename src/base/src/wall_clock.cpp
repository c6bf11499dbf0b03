/*
 * Reads the system clock in whole seconds since the epoch, using the reference instant before it.
 */
#include "orvo_base/wall_clock.h"

#include <chrono>

namespace orvo_base {

std::int64_t wall_clock_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return at_or_after_epoch(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

}  // namespace orvo_base
