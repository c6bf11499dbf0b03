/*
 * Formats message timestamps as 24-hour clock times and relative day labels for TimeRule. Both
 * start from the timestamp's second within its UTC day, add the zone offset for that instant and
 * floor again, so large timestamps are never shifted whole. day_label compares the day numbers of
 * now and the timestamp. Fixed rules use offset 0.
 */
#include "app/views/time_labels.h"

#include <cstdio>
#include <ctime>

namespace chat::views {

std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
    std::int64_t q = value / divisor;
    // Truncation is moved down when signs differ: floor_div(−1, 86400) gives 0, then −1.
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) --q;
    return q;
}

TimeRule TimeRule::local_now() {
    return local(orvo_base::wall_clock_seconds());
}

std::int64_t TimeRule::utc_offset(std::int64_t ts) const {
    if (!m_local) return 0;
    std::time_t t = static_cast<std::time_t>(ts);
    std::tm parts{};
    // If local conversion fails, the offset is 0, which is UTC.
    if (!localtime_r(&t, &parts)) return 0;
    return parts.tm_gmtoff;
}

namespace {

constexpr std::int64_t kDay = 86400;

std::int64_t floor_mod(std::int64_t value, std::int64_t divisor) {
    std::int64_t r = value % divisor;
    return r < 0 ? r + divisor : r;
}

}  // namespace

// Split into whole days and the rest first, so no timestamp overflows when the offset is added.
std::int64_t TimeRule::day_number(std::int64_t ts) const {
    return floor_div(ts, kDay) + floor_div(floor_mod(ts, kDay) + utc_offset(ts), kDay);
}

std::string TimeRule::time_of_day(std::int64_t ts) const {
    std::int64_t second_of_day = floor_mod(floor_mod(ts, kDay) + utc_offset(ts), kDay);
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(second_of_day / 3600),
                  static_cast<int>(second_of_day % 3600 / 60));
    return text;
}

std::string TimeRule::day_label(std::int64_t ts) const {
    std::int64_t days = day_number(m_now) - day_number(ts);
    // A timestamp later than now still reads "Today".
    if (days <= 0) return "Today";
    if (days == 1) return "Yesterday";
    return std::to_string(days) + " days ago";
}

}  // namespace chat::views
