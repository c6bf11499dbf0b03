/*
 * Runs offered jobs on one detached background thread, created on the first get() call and never
 * destroyed. offer() parks one job at a time; run() picks it up under the mutex; finish() either
 * takes a job back that has not been picked up and runs it on the caller, or waits for m_done.
 */
#include "spare_thread.h"

#include <system_error>
#include <thread>

namespace automerge::detail {

SpareThread* SpareThread::get() {
    static SpareThread* const spare = []() -> SpareThread* {
        // hardware_concurrency() also returns 0 when the count is unknown, so such machines get no
        // spare thread either.
        if (std::thread::hardware_concurrency() < 2) return nullptr;
        auto* thread = new SpareThread;
        try {
            std::thread(&SpareThread::run, thread).detach();
        } catch (const std::system_error&) {
            delete thread;
            return nullptr;  // no thread to be had: callers do all the work
        }
        return thread;
    }();
    return spare;
}

SpareThread::SpareThread() = default;

bool SpareThread::offer(Job& job) {
    {
        std::lock_guard lock(m_mutex);
        // Only one job at a time: a second offer is refused while one is parked or running, and
        // that caller does the work itself.
        if (m_offered || m_busy) return false;
        m_offered = &job;
    }
    m_wake.notify_one();
    return true;
}

void SpareThread::finish(Job& job) {
    std::unique_lock lock(m_mutex);
    // Reclaiming under the lock means run() can never also start this job, so it runs exactly
    // once.
    if (m_offered == &job) {
        m_offered = nullptr;
        lock.unlock();
        job.m_work();
        return;
    }
    m_finished.wait(lock, [&] { return job.m_done; });
}

void SpareThread::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_offered != nullptr; });
        Job* job = m_offered;
        m_offered = nullptr;
        m_busy = true;
        // The lock is released during the work so that offer() and finish() are not blocked;
        // m_busy keeps offers refused meanwhile.
        lock.unlock();
        job->m_work();
        lock.lock();
        // m_done is set under the mutex, which the wait predicate in finish() also reads under the
        // mutex.
        job->m_done = true;
        m_busy = false;
        m_finished.notify_all();
    }
}

}  // namespace automerge::detail
