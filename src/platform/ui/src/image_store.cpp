/*
 * Caches decoded images by URI with least-recently-used eviction, loading them on one background
 * thread. get, state, error and is_idle run on the caller's thread and touch m_entries and
 * m_recency without the lock. The worker fetches bytes through the provider registered for the
 * URI's scheme, decodes them, pushes the result onto m_done under m_mutex, and requests a frame.
 * drain, called at the start of each of those methods, moves finished results into their entries.
 */
#include "orvo_ui/image_store.h"

#include <chrono>

#include "orvo_ui/frame_scheduler.h"
#include "orvo_ui/image_decoder.h"

namespace orvo_ui {

namespace {

std::string scheme_of(const std::string& uri) {
    auto sep = uri.find("://");
    return sep == std::string::npos ? std::string() : uri.substr(0, sep);
}

}  // namespace

// A capacity of 0 is raised to 1.
ImageStore::ImageStore(size_t capacity) : m_capacity(capacity > 0 ? capacity : 1), m_thread([this] { worker(); }) {}

// Queued URIs are dropped, so the join waits only for a load already in progress.
ImageStore::~ImageStore() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    m_thread.join();
}

void ImageStore::register_provider(const std::string& scheme, ByteProvider provider) {
    std::lock_guard lock(m_mutex);
    m_providers[scheme] = std::move(provider);
}

// Moves the URI to the front of the recency list and keeps the entry's iterator pointing at its
// new node.
void ImageStore::touch(const std::string& uri, Entry& entry) {
    m_recency.erase(entry.recency);
    m_recency.push_front(uri);
    entry.recency = m_recency.begin();
}

void ImageStore::evict() {
    // Oldest finished entries go first; loading ones stay so their results have a home.
    auto it = m_recency.end();
    // Walks from the oldest entry and stops at the capacity or at the front. If every remaining
    // entry is loading, the cache stays over capacity.
    while (m_entries.size() > m_capacity && it != m_recency.begin()) {
        --it;
        auto found = m_entries.find(*it);
        if (found != m_entries.end() && found->second.state != State::Loading) {
            m_entries.erase(found);
            it = m_recency.erase(it);
        }
    }
}

// Swaps the list out under the lock and applies it without the lock. Results for URIs evicted in
// the meantime are dropped.
void ImageStore::drain() {
    std::vector<Done> done;
    {
        std::lock_guard lock(m_mutex);
        done.swap(m_done);
    }
    for (auto& d : done) {
        auto it = m_entries.find(d.uri);
        if (it == m_entries.end()) continue;
        it->second.image = std::move(d.image);
        it->second.error = std::move(d.error);
        it->second.state = it->second.image ? State::Ready : State::Failed;
    }
    evict();
}

// The first request for a URI returns null and queues the load. Later calls also return null until
// a drain finds the result; after that they return the image, or null if the load failed. A URI
// without "://" has an empty scheme and finds a provider only if one was registered under "".
ImageRef ImageStore::get(const std::string& uri) {
    drain();
    auto it = m_entries.find(uri);
    if (it != m_entries.end()) {
        touch(uri, it->second);
        return it->second.image;
    }
    m_recency.push_front(uri);
    Entry entry;
    entry.recency = m_recency.begin();
    bool known_scheme;
    {
        std::lock_guard lock(m_mutex);
        known_scheme = m_providers.count(scheme_of(uri)) > 0;
        // An unknown scheme is never queued; its entry is marked Failed at once.
        if (known_scheme) m_queue.push_back(uri);
    }
    if (known_scheme) {
        m_wake.notify_one();
    } else {
        entry.state = State::Failed;
        entry.error = "no image provider for \"" + uri + "\"";
    }
    m_entries.emplace(uri, std::move(entry));
    evict();
    return nullptr;
}

ImageStore::State ImageStore::state(const std::string& uri) {
    drain();
    auto it = m_entries.find(uri);
    return it == m_entries.end() ? State::Unknown : it->second.state;
}

std::string ImageStore::error(const std::string& uri) {
    drain();
    auto it = m_entries.find(uri);
    return it == m_entries.end() ? std::string() : it->second.error;
}

bool ImageStore::is_idle() {
    drain();
    std::lock_guard lock(m_mutex);
    return m_queue.empty() && !m_working && m_done.empty();
}

// Waits until the worker has nothing queued or running, then drains. It returns false if
// timeout_seconds passes first.
bool ImageStore::block_until_idle(double timeout_seconds) {
    {
        std::unique_lock lock(m_mutex);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
        if (!m_idle.wait_until(lock, deadline, [this] { return m_queue.empty() && !m_working; })) return false;
    }
    drain();
    return true;
}

// Takes one URI at a time and copies its provider under the lock, so the provider and the decode
// run unlocked.
void ImageStore::worker() {
    for (;;) {
        std::string uri;
        ByteProvider provider;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop) return;
            uri = std::move(m_queue.front());
            m_queue.pop_front();
            m_working = true;
            auto found = m_providers.find(scheme_of(uri));
            if (found != m_providers.end()) provider = found->second;
        }
        Done done{uri, nullptr, {}};
        std::optional<std::vector<uint8_t>> bytes;
        // A provider returning nullopt and a missing provider both end as "no bytes".
        if (provider) bytes = provider(uri);
        if (!bytes) {
            done.error = "no bytes for \"" + uri + "\"";
        } else if (bytes->size() > kMaxEncodedBytes) {
            done.error = "image data larger than " + std::to_string(kMaxEncodedBytes) + " bytes";
        } else {
            auto decoded = decode_image_bytes(*bytes);
            if (decoded)
                done.image = std::move(*decoded);
            else
                done.error = decoded.error();
        }
        {
            std::lock_guard lock(m_mutex);
            m_done.push_back(std::move(done));
            m_working = false;
        }
        m_idle.notify_all();
        frame_scheduler::request_frame();
    }
}

}  // namespace orvo_ui
