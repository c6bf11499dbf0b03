/*
 * Checks that ORVO_VERIFY evaluates its message only when the condition fails and then stops with
 * that message, and how the wall clock maps a reading from before the epoch.
 */
#include <gtest/gtest.h>

#include <orvo_base/verify.h>
#include <orvo_base/wall_clock.h>

TEST(Verify, StopsWithItsMessageOnlyWhenTheConditionFails) {
    int evaluated = 0;
    auto message = [&] {
        ++evaluated;
        return "never";
    };
    ORVO_VERIFY(1 + 1 == 2, message());
    EXPECT_EQ(evaluated, 0);
    EXPECT_DEATH(ORVO_VERIFY(1 + 1 == 3, "chat: arithmetic is broken"), "chat: arithmetic is broken");
}

TEST(WallClock, ABrokenClockReadsAsTheReferenceInstant) {
    // A negative reading is replaced by kReferenceInstant, while 0, the epoch itself, passes
    // through unchanged.
    EXPECT_EQ(orvo_base::at_or_after_epoch(-1), orvo_base::kReferenceInstant);
    EXPECT_EQ(orvo_base::at_or_after_epoch(0), 0);
    EXPECT_GT(orvo_base::wall_clock_seconds(), 0);
}
