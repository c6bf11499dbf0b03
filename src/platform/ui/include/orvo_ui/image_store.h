#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "orvo_ui/image.h"

namespace orvo_ui {

// Decoded pictures by URI. `get` answers at once: the picture when it is ready, nothing while it
// loads. Bytes come from providers registered per URI scheme ("orvo-blob" for
// "orvo-blob://…"); a worker thread fetches and decodes them (GdkPixbuf), then wakes the window.
class ImageStore {
public:
    // Called on the worker thread: the bytes of a URI, or nothing when it has none.
    using ByteProvider = std::function<std::optional<std::vector<uint8_t>>(const std::string& uri)>;
    enum class State { Unknown, Loading, Ready, Failed };

    static constexpr size_t kMaxEncodedBytes = 64u << 20;
    static constexpr size_t kDefaultCapacity = 256;

    explicit ImageStore(size_t capacity = kDefaultCapacity);
    ~ImageStore();
    ImageStore(const ImageStore&) = delete;
    ImageStore& operator=(const ImageStore&) = delete;

    // `scheme` without "://". Replaces an earlier provider of the same scheme.
    void register_provider(const std::string& scheme, ByteProvider provider);

    // The picture, or null while it is loading or when it failed (see `state`).
    ImageRef get(const std::string& uri);
    State state(const std::string& uri);
    // Why the URI failed ("" when it did not).
    std::string error(const std::string& uri);

    // Nothing waiting, loading or undelivered.
    bool is_idle();
    // Waits until idle or the timeout passes; returns whether idle.
    bool block_until_idle(double timeout_seconds = 30);

private:
    struct Entry {
        State state = State::Loading;
        ImageRef image;
        std::string error;
        std::list<std::string>::iterator recency;
    };
    struct Done {
        std::string uri;
        ImageRef image;
        std::string error;
    };

    void worker();
    void drain();
    void touch(const std::string& uri, Entry& entry);
    void evict();

    size_t m_capacity;
    std::unordered_map<std::string, Entry> m_entries;  // UI thread only
    std::list<std::string> m_recency;                  // most recent first

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::string> m_queue;
    std::vector<Done> m_done;
    std::map<std::string, ByteProvider> m_providers;
    bool m_working = false;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace orvo_ui
