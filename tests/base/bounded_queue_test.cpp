// The bounded queue between the UI thread and the network tasks.
#include <gtest/gtest.h>

#include <orvo_base/bounded_queue.h>

namespace {

using orvo_base::BoundedQueue;
using orvo_base::PushResult;

// With capacity 3, the fourth push is refused as full instead of evicting the oldest item. One pop
// makes room again, and 5 then comes out after 1, 2 and 3.
TEST(BoundedQueue, DropsWhenFullAndKeepsOrder) {
    BoundedQueue<int> queue(3);
    EXPECT_EQ(queue.try_push(1), PushResult::pushed);
    EXPECT_EQ(queue.try_push(2), PushResult::pushed);
    EXPECT_EQ(queue.try_push(3), PushResult::pushed);
    EXPECT_EQ(queue.try_push(4), PushResult::full);
    EXPECT_EQ(queue.try_pop(), 1);
    EXPECT_EQ(queue.try_push(5), PushResult::pushed);
    EXPECT_EQ(queue.try_pop(), 2);
    EXPECT_EQ(queue.try_pop(), 3);
    EXPECT_EQ(queue.try_pop(), 5);
    EXPECT_EQ(queue.try_pop(), std::nullopt);
}

TEST(BoundedQueue, WaiterWakesOnceOnTheNextPush) {
    BoundedQueue<int> queue(2);
    int wakes = 0;
    bool ended = true;
    // Popping an empty queue returns nothing and registers the callback, and ended stays false
    // while the queue is open.
    EXPECT_EQ(queue.pop_or_wait([&] { ++wakes; }, ended), std::nullopt);
    EXPECT_FALSE(ended);
    queue.try_push(7);
    queue.try_push(8);
    // Two pushes give one wake, because the callback fires only on the first push after it was
    // registered.
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(queue.pop_or_wait([&] { ++wakes; }, ended), 7);
    EXPECT_EQ(queue.pop_or_wait([&] { ++wakes; }, ended), 8);
    EXPECT_FALSE(ended);
}

TEST(BoundedQueue, CloseWakesTheWaiterAndLetsItEmptyTheQueue) {
    BoundedQueue<int> queue(4);
    bool woken = false;
    bool ended = false;
    queue.pop_or_wait([&] { woken = true; }, ended);
    queue.try_push(1);
    // The push of 1 already set woken, so resetting it here lets the check below see only the wake
    // caused by close.
    woken = false;
    queue.pop_or_wait([&] { woken = true; }, ended);  // takes 1
    queue.pop_or_wait([&] { woken = true; }, ended);  // waits again
    // close runs the callback registered by the last wait. After it, pushes are refused, and a pop
    // on the empty closed queue reports ended.
    queue.close();
    EXPECT_TRUE(woken);
    EXPECT_EQ(queue.try_push(2), PushResult::closed);
    EXPECT_EQ(queue.pop_or_wait([] {}, ended), std::nullopt);
    EXPECT_TRUE(ended);
}

TEST(BoundedQueue, AbandonedQueueRefusesAndForgets) {
    BoundedQueue<int> queue(4);
    queue.try_push(1);
    // Unlike close, abandon also discards the item already queued.
    queue.abandon();
    EXPECT_EQ(queue.try_push(2), PushResult::closed);
    EXPECT_EQ(queue.try_pop(), std::nullopt);
    EXPECT_EQ(queue.size(), 0u);
}

}  // namespace
