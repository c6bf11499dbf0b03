#include <gtest/gtest.h>

#include <atomic>

#include "orvo_ui/image_store.h"
#include "orvo_ui/offscreen_renderer.h"
#include "orvo_ui/scene.h"

using namespace orvo_ui;

namespace {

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
    store.register_provider("demo", [&](const std::string& uri) -> std::optional<std::vector<uint8_t>> {
        ++calls;
        if (uri == "demo://grid") return png;
        if (uri == "demo://garbage") return std::vector<uint8_t>{1, 2, 3, 4};
        return std::nullopt;
    });

    EXPECT_EQ(store.get("demo://grid"), nullptr);
    EXPECT_EQ(store.get("demo://garbage"), nullptr);
    EXPECT_EQ(store.get("demo://missing"), nullptr);
    EXPECT_EQ(store.get("nowhere://x"), nullptr);
    EXPECT_EQ(store.state("nowhere://x"), ImageStore::State::Failed);
    ASSERT_TRUE(store.block_until_idle(20));
    EXPECT_TRUE(store.is_idle());

    auto grid = store.get("demo://grid");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->width(), 64);
    EXPECT_EQ(grid->height(), 32);
    EXPECT_EQ(store.state("demo://grid"), ImageStore::State::Ready);
    EXPECT_EQ(store.state("demo://garbage"), ImageStore::State::Failed);
    EXPECT_FALSE(store.error("demo://garbage").empty());
    EXPECT_EQ(store.error("demo://missing"), "no bytes for \"demo://missing\"");
    EXPECT_EQ(store.state("demo://never-asked"), ImageStore::State::Unknown);

    // Asking again does not fetch again.
    int before = calls;
    store.get("demo://grid");
    store.get("demo://garbage");
    EXPECT_EQ(calls, before);
}

TEST(ImageStore, OldEntriesAreEvictedBeyondCapacity) {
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

TEST(ImageStore, StoppingWithWorkQueuedIsSafe) {
    auto store = std::make_unique<ImageStore>();
    store->register_provider("slow", [](const std::string&) -> std::optional<std::vector<uint8_t>> {
        return std::nullopt;
    });
    for (int i = 0; i < 50; ++i) store->get("slow://" + std::to_string(i));
    store.reset();
}
