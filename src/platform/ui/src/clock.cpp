/*
 * Returns steady-clock time in seconds; only differences between readings are meaningful.
 */
#include "orvo_ui/clock.h"

#include <chrono>

namespace orvo_ui::clock {

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace orvo_ui::clock
