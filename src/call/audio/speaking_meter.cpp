/*
 * Keeps the last level and, when it is above the threshold, the time as a raw tick count in
 * atomics; speaking() compares now against that tick.
 */
#include "call/audio/speaking_meter.h"

namespace chat {

void SpeakingMeter::observe(double rms_db, Clock::time_point at) {
    m_level_db.store(rms_db, std::memory_order_relaxed);
    if (rms_db > kThresholdDb) m_last_loud.store(at.time_since_epoch().count(), std::memory_order_relaxed);
}

bool SpeakingMeter::speaking(Clock::time_point now) const {
    const Clock::rep last = m_last_loud.load(std::memory_order_relaxed);
    if (last == kNever) return false;
    const auto since = now - Clock::time_point(Clock::duration(last));
    return since < kHangTime;
}

}  // namespace chat
