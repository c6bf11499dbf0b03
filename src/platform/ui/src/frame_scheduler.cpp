/*
 * Holds one pending frame deadline shared by all threads behind a mutex. Requests keep only the
 * earliest time, the frame loop peeks at it or takes and clears it, and an optional wake hook is
 * called after each immediate request.
 */
#include "orvo_ui/frame_scheduler.h"

#include <mutex>

#include "orvo_ui/clock.h"

namespace orvo_ui::frame_scheduler {

namespace {

std::mutex g_mutex;
std::optional<double> g_deadline;
std::function<void()> g_wake;

}  // namespace

void request_frame_at(double when) {
    std::lock_guard lock(g_mutex);
    // A later request never pushes back an earlier deadline that is still pending.
    if (!g_deadline || when < *g_deadline) g_deadline = when;
}

void request_frame() {
    std::function<void()> wake;
    {
        std::lock_guard lock(g_mutex);
        double now = clock::now();
        if (!g_deadline || now < *g_deadline) g_deadline = now;
        wake = g_wake;
    }
    // The hook is copied and called after the lock is released, so a hook that calls back into the
    // scheduler does not deadlock on the mutex.
    if (wake) wake();
}

std::optional<double> take_deadline() {
    std::lock_guard lock(g_mutex);
    auto d = g_deadline;
    g_deadline.reset();
    return d;
}

std::optional<double> next_deadline() {
    std::lock_guard lock(g_mutex);
    return g_deadline;
}

void set_wake_hook(std::function<void()> hook) {
    std::lock_guard lock(g_mutex);
    g_wake = std::move(hook);
}

}  // namespace orvo_ui::frame_scheduler
