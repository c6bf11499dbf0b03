// One thread kept for work that can run beside the caller's: the caller offers a job, does its
// own share, then either waits for the job or, when the spare thread has not picked it up yet
// (busy machine, or a process without the thread, as after fork), takes it back and runs it
// itself. So offering work never makes the caller slower than doing it all alone, beyond a lock.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace automerge::detail {

class SpareThread {
public:
    // The process's spare thread, started on first use and kept until the process ends (it is
    // never destroyed, so late users at exit are safe); none on a single-core machine.
    static SpareThread* get();

    class Job {
    public:
        explicit Job(std::function<void()> work) : m_work(std::move(work)) {}
        // For a job that was never offered.
        void run_here() { m_work(); }

    private:
        friend class SpareThread;
        std::function<void()> m_work;
        bool m_done = false;
    };
    // Offers `job` (which must outlive finish(job)); false when the thread has other work.
    bool offer(Job& job);
    // Returns once `job` has run, here if the spare thread has not started it.
    void finish(Job& job);

private:
    SpareThread();
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake, m_finished;
    Job* m_offered = nullptr;
    bool m_busy = false;
};

}  // namespace automerge::detail
