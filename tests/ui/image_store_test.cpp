/*
 * Tests an image cache that fetches bytes through providers registered per URI scheme and decodes
 * them on a worker thread. A first `get` only queues the work and returns null, `block_until_idle`
 * waits for the queue to drain, and `state` and `error` then report Ready, Failed or Unknown.
 * Later tests check that only a set number of entries is kept, and that destroying the store while
 * a fetch is running waits for that fetch and starts no other. `png_of_size` renders one solid
 * rectangle offscreen and encodes it, so providers hand back real PNG bytes of a known size.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orvo_ui/image_store.h"
#include "orvo_ui/offscreen_renderer.h"
#include "orvo_ui/scene.h"

using namespace orvo_ui;

namespace {

// Builds a w×h PNG filled with one colour. EXPECT rather than ASSERT is used because gtest's fatal
// assertions can only appear in functions returning void.
std::vector<uint8_t> png_of_size(int w, int h) {
    OffscreenRenderer r(w, h);
    Scene s;
    s.fill_rect({0, 0, static_cast<double>(w), static_cast<double>(h)}, Color::rgb(0x336699));
    EXPECT_TRUE(r.render_resilient(s).is_ok());
    return *r.encode_png();
}

}  // namespace

TEST(ImageStore, DecodesOnTheWorkerAndReportsStates) {
    ImageStore store;
    std::atomic<int> calls{0};
    auto png = png_of_size(64, 32);
    // The provider counts every call so the test can later prove that a cached result is not
    // fetched again. It returns a decodable PNG, four bytes that are not an image, or nothing,
    // covering the three outcomes.
    store.register_provider("demo", [&](const std::string& uri) -> std::optional<std::vector<uint8_t>> {
        ++calls;
        if (uri == "demo://grid") return png;
        if (uri == "demo://garbage") return std::vector<uint8_t>{1, 2, 3, 4};
        return std::nullopt;
    });

    // Decoding happens on the worker, so even URIs that will succeed give null on their first
    // request.
    EXPECT_EQ(store.get("demo://grid"), nullptr);
    EXPECT_EQ(store.get("demo://garbage"), nullptr);
    EXPECT_EQ(store.get("demo://missing"), nullptr);
    // A scheme with no provider fails straight away; its state is Failed before any waiting.
    EXPECT_EQ(store.get("nowhere://x"), nullptr);
    EXPECT_EQ(store.state("nowhere://x"), ImageStore::State::Failed);
    // ASSERT stops the test if the queued fetches do not finish within the limit passed.
    ASSERT_TRUE(store.block_until_idle(20));
    EXPECT_TRUE(store.is_idle());

    auto grid = store.get("demo://grid");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->width(), 64);
    EXPECT_EQ(grid->height(), 32);
    EXPECT_EQ(store.state("demo://grid"), ImageStore::State::Ready);
    EXPECT_EQ(store.state("demo://garbage"), ImageStore::State::Failed);
    // Bytes that fail to decode leave some error text, whose wording is not checked.
    EXPECT_FALSE(store.error("demo://garbage").empty());
    // A provider returning nullopt gives this exact message, with the URI in quotes.
    EXPECT_EQ(store.error("demo://missing"), "no bytes for \"demo://missing\"");
    // A URI that was never requested is Unknown, which is not the same as Failed.
    EXPECT_EQ(store.state("demo://never-asked"), ImageStore::State::Unknown);

    // Asking again does not fetch again.
    int before = calls;
    // Both a Ready and a Failed entry are served from the cache, so the call counter stays
    // unchanged.
    store.get("demo://grid");
    store.get("demo://garbage");
    EXPECT_EQ(calls, before);
}

TEST(ImageStore, OldEntriesAreEvictedBeyondCapacity) {
    // Capacity is 2. Loading a, b and c one at a time, waiting after each, fixes their order, so
    // the third load pushes out the oldest entry (a). Its state goes back to Unknown rather than
    // Failed.
    ImageStore store(2);
    auto png = png_of_size(4, 4);
    store.register_provider("p", [&](const std::string&) { return std::optional<std::vector<uint8_t>>(png); });
    for (const char* uri : {"p://a", "p://b", "p://c"}) {
        store.get(uri);
        ASSERT_TRUE(store.block_until_idle(20));
    }
    EXPECT_EQ(store.state("p://a"), ImageStore::State::Unknown);
    EXPECT_EQ(store.state("p://c"), ImageStore::State::Ready);
}

// Destroying the store while its worker is inside a fetch and more fetches wait: the destructor
// lets the running fetch finish before it returns, and no fetch starts once the store is gone.
TEST(ImageStore, StoppingWithWorkQueuedIsSafe) {
    auto store = std::make_unique<ImageStore>();
    std::latch fetching(1);    // the worker is inside the first fetch
    std::latch release(1);     // lets that fetch return
    std::latch destroying(1);  // the destructor is about to run
    std::mutex mutex;
    std::condition_variable fetch_started;
    int fetches = 0;
    bool store_gone = false;
    bool fetched_after_gone = false;
    std::atomic<bool> first_fetch_returned{false};
    // Under the mutex the provider counts calls and records whether it ran after the destroyer
    // marked the store gone. Only the first call blocks: it signals `fetching`, then waits on
    // `release` and marks that it has returned.
    store->register_provider("slow", [&](const std::string&) -> std::optional<std::vector<uint8_t>> {
        bool first;
        {
            std::lock_guard lock(mutex);
            fetched_after_gone |= store_gone;
            first = ++fetches == 1;
        }
        fetch_started.notify_all();
        if (first) {
            fetching.count_down();
            release.wait();
            first_fetch_returned = true;
        }
        return std::nullopt;
    });
    // Fifty URIs are queued so that plenty of work is still waiting when the store is destroyed.
    for (int i = 0; i < 50; ++i) store->get("slow://" + std::to_string(i));
    fetching.wait();
    EXPECT_FALSE(store->is_idle());

    bool returned_during_fetch = false;
    // `reset` runs the destructor on this thread. Afterwards it records, under the mutex, whether
    // the blocked first fetch had returned yet; if not, the destructor returned too early.
    std::thread destroyer([&] {
        destroying.count_down();
        store.reset();
        std::lock_guard lock(mutex);
        returned_during_fetch = !first_fetch_returned;
        store_gone = true;
    });
    // The blocked fetch is released only once the destroyer thread has started, so the destructor
    // begins while a fetch is in progress.
    destroying.wait();
    release.count_down();
    destroyer.join();

    std::unique_lock lock(mutex);
    EXPECT_FALSE(returned_during_fetch) << "the destructor returned while its worker was still fetching";
    // A worker still running would take the next URI now that its fetch returned.
    int seen = fetches;
    // `wait_for` with a predicate returns false if the fetch count is still unchanged after 200
    // ms. That is the window in which a worker that outlived the store would pick up another
    // queued URI.
    EXPECT_FALSE(fetch_started.wait_for(lock, std::chrono::milliseconds(200), [&] { return fetches != seen; }));
    EXPECT_FALSE(fetched_after_gone);
}
