/*
 * Checks TimeRule, which formats a timestamp as a 24-hour time of day and as a day label relative
 * to a "now". The fixed rule dates everything against kReferenceInstant in UTC. A rule made with
 * local() or local_now() uses the process's time zone and its own now. ZoneGuard switches the TZ
 * variable for a single test, so those tests depend on tzset being honoured.
 */
#include "app/views/time_labels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

namespace chat::views {
namespace {

constexpr std::int64_t kRef = kReferenceInstant;                    // 2026-06-26 12:40:00 UTC
constexpr std::int64_t kRefDayStart = kRef - (12 * 3600 + 40 * 60);  // 2026-06-26 00:00:00 UTC

struct FixedCase {
    const char* name;
    std::int64_t ts;
    const char* time;
    const char* day;
};

TEST(TimeLabels, FixedRuleDatesAgainstTheReferenceInstantInUtc) {
    // Day labels count whole days between the timestamp's day and the reference day, rounding down
    // before the epoch. Epoch 0 lies 20630 days before the reference day's start, so one second
    // earlier is 20631. A timestamp three days before the epoch is 20633 days back and still reads
    // 09:05. Days after the reference still read "Today".
    const FixedCase cases[] = {
        {"reference instant", kRef, "12:40", "Today"},
        {"start of the reference day", kRefDayStart, "00:00", "Today"},
        {"last second of the day before", kRefDayStart - 1, "23:59", "Yesterday"},
        {"start of the day before", kRefDayStart - 86400, "00:00", "Yesterday"},
        {"two days before", kRefDayStart - 86400 - 1, "23:59", "2 days ago"},
        {"a later day still reads today", kRef + 5 * 86400, "12:40", "Today"},
        {"epoch", 0, "00:00", "20630 days ago"},
        {"one second before the epoch", -1, "23:59", "20631 days ago"},
        {"before the epoch, mid-morning", -86400 * 3 + 9 * 3600 + 5 * 60, "09:05", "20633 days ago"},
    };
    TimeRule rule = TimeRule::fixed();
    for (const auto& c : cases) {
        EXPECT_EQ(rule.time_of_day(c.ts), c.time) << c.name;
        EXPECT_EQ(rule.day_label(c.ts), c.day) << c.name;
    }
}

TEST(TimeLabels, ExtremeTimestampsGiveValidTexts) {
    TimeRule rule = TimeRule::fixed();
    // Even at the ends of the 64-bit range the time stays in the five-character HH:MM shape and a
    // day label is produced.
    for (std::int64_t ts : {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
        std::string time = rule.time_of_day(ts);
        ASSERT_EQ(time.size(), 5u) << ts;
        EXPECT_EQ(time[2], ':');
        EXPECT_FALSE(rule.day_label(ts).empty());
    }
}

// Sets TZ for one test and restores it afterwards.
class ZoneGuard {
public:
    // Keeps the old value so the destructor can put it back; tzset makes the C library read the
    // new TZ.
    explicit ZoneGuard(const char* zone) {
        if (const char* old = std::getenv("TZ")) m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    // An unset TZ is unset again rather than set to an empty string, which the library could read
    // differently.
    ~ZoneGuard() {
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was not set before the guard.
    std::optional<std::string> m_old;
};

TEST(TimeLabels, LiveRuleUsesTheLocalZoneForTimesAndDays) {
    ZoneGuard zone("XST-2");  // two hours east of UTC, no daylight saving
    TimeRule live = TimeRule::local(kRef);
    TimeRule fixed = TimeRule::fixed();
    // 22:30 UTC the day before the reference is 00:30 local on the reference day.
    std::int64_t late_evening = kRefDayStart - 90 * 60;
    EXPECT_EQ(live.time_of_day(late_evening), "00:30");
    EXPECT_EQ(live.day_label(late_evening), "Today");
    EXPECT_EQ(fixed.time_of_day(late_evening), "22:30");
    EXPECT_EQ(fixed.day_label(late_evening), "Yesterday");
    EXPECT_EQ(live.time_of_day(kRef), "14:40");
}

TEST(TimeLabels, LiveRuleDatesAgainstItsOwnNowNotTheReference) {
    // With UTC as the local zone, only the rule's own now separates it from the fixed rule.
    ZoneGuard zone("UTC0");
    std::int64_t later = kRef + 30 * 86400;
    TimeRule live = TimeRule::local(later);
    EXPECT_EQ(live.day_label(kRef), "30 days ago");
    EXPECT_EQ(live.day_label(later - 86400), "Yesterday");
    // The fixed rule still measures against the reference, and a day after it reads "Today".
    EXPECT_EQ(TimeRule::fixed().day_label(later - 86400), "Today");
}

TEST(TimeLabels, LiveRuleFollowsDaylightSavingPerTimestamp) {
    // A POSIX TZ rule with daylight saving, so one zone gives different offsets to timestamps half
    // a year apart.
    ZoneGuard zone("CET-1CEST,M3.5.0,M10.5.0/3");
    TimeRule live = TimeRule::local(kRef);
    EXPECT_EQ(live.time_of_day(kRef), "14:40");                // summer: UTC+2
    EXPECT_EQ(live.time_of_day(kRef - 180 * 86400), "13:40");  // winter: UTC+1
}

TEST(TimeLabels, LocalNowReadsTheSystemClock) {
    std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
    TimeRule live = TimeRule::local_now();
    EXPECT_TRUE(live.is_local());
    EXPECT_GE(live.now(), before);
    // Allows five seconds between reading the clock here and inside local_now.
    EXPECT_LE(live.now(), before + 5);
}

}  // namespace
}  // namespace chat::views
