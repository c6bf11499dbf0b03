#pragma once
// A bounded queue between the UI thread and the transport's tasks, used without waiting:
// try_push drops when full, try_pop returns nothing when empty. Either side can close it; a
// network task that would otherwise wait registers a one-shot waker with pop_or_wait.
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace orvo_base {

enum class PushResult { pushed, full, closed };

template <class T>
class BoundedQueue {
public:
    explicit BoundedQueue(std::size_t capacity) : m_capacity(capacity) {}

    PushResult try_push(T item) {
        std::function<void()> waker;
        {
            std::lock_guard lock(m_mutex);
            if (m_closed) return PushResult::closed;
            if (m_items.size() >= m_capacity) return PushResult::full;
            m_items.push_back(std::move(item));
            waker = std::move(m_waker);
            m_waker = nullptr;
        }
        if (waker) waker();
        return PushResult::pushed;
    }

    std::optional<T> try_pop() {
        std::lock_guard lock(m_mutex);
        if (m_items.empty()) return std::nullopt;
        T item = std::move(m_items.front());
        m_items.pop_front();
        return item;
    }

    // Takes the next item. When there is none: if the queue is closed, sets `ended`; otherwise
    // stores `waker`, which runs once on the thread of the next push or close.
    std::optional<T> pop_or_wait(std::function<void()> waker, bool& ended) {
        std::lock_guard lock(m_mutex);
        ended = false;
        if (!m_items.empty()) {
            T item = std::move(m_items.front());
            m_items.pop_front();
            return item;
        }
        if (m_closed) ended = true;
        else m_waker = std::move(waker);
        return std::nullopt;
    }

    // No more items will be accepted; the waiting consumer is woken, queued items stay poppable.
    void close() {
        std::function<void()> waker;
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
            waker = std::move(m_waker);
            m_waker = nullptr;
        }
        if (waker) waker();
    }

    // The consumer has gone: drop what is queued and refuse further pushes.
    void abandon() {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_items.clear();
        m_waker = nullptr;
    }

    bool closed() const {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }
    std::size_t size() const {
        std::lock_guard lock(m_mutex);
        return m_items.size();
    }
    std::size_t capacity() const { return m_capacity; }

private:
    mutable std::mutex m_mutex;
    std::deque<T> m_items;
    std::size_t m_capacity;
    bool m_closed = false;
    std::function<void()> m_waker;
};

}  // namespace orvo_base
