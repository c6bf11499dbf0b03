#pragma once

// Times of day and day labels of messages.
//
// Shots and windowless tests date everything against a fixed instant in UTC, so their output
// never depends on the machine; the live window dates against the current day in the local
// time zone.
//
//   TimeRule rule = app_is_live ? TimeRule::local_now() : TimeRule::fixed();
//   rule.time_of_day(message.ts);  // "09:05"
//   rule.day_label(message.ts);    // "Today", "Yesterday", "3 days ago"

#include <cstdint>
#include <string>

#include <orvo_base/wall_clock.h>

namespace chat::views {

// Fixed-rule labels are measured from the reference instant.
using orvo_base::kReferenceInstant;

class TimeRule {
public:
    // Reference instant, UTC.
    static TimeRule fixed() { return TimeRule(kReferenceInstant, false); }
    // `now` (seconds since the epoch), in the process's local time zone.
    static TimeRule local(std::int64_t now) { return TimeRule(now, true); }
    // The system clock (the reference instant when the clock reads before the epoch), local zone.
    static TimeRule local_now();

    // "HH:MM", 24-hour, of the timestamp's time of day.
    std::string time_of_day(std::int64_t ts) const;
    // "Today" (the same day or later), "Yesterday", or "{} days ago", in whole calendar days.
    std::string day_label(std::int64_t ts) const;

    std::int64_t now() const { return m_now; }
    bool is_local() const { return m_local; }

private:
    TimeRule(std::int64_t now, bool local) : m_now(now), m_local(local) {}
    // Seconds east of UTC at `ts` (0 for the fixed rule).
    std::int64_t utc_offset(std::int64_t ts) const;
    std::int64_t day_number(std::int64_t ts) const;

    std::int64_t m_now;
    bool m_local;
};

// Floor division for signed seconds (days before 1970 stay whole days).
std::int64_t floor_div(std::int64_t value, std::int64_t divisor);

}  // namespace chat::views
