// Building the accessibility tree that assistive tools ask for: a live window on a channel of
// 200 top-level messages (a fifth with reactions), painted once at 1280×800, then the whole tree
// (region nodes, heading, one node per message) and the region nodes alone. The store lives
// under $TMPDIR (default /tmp).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <orvo_ui/clock.h>
#include <orvo_ui/persist.h>
#include <orvo_ui/scene.h>
#include <orvo_ui/state.h>
#include <orvo_ui/text_renderer.h>
#include <orvo_ui/theme.h>
#include <orvo_ui/widget_layout.h>

#include "app/access_tree.h"
#include "app/chat_app.h"
#include "one_frame.h"
#include "doc/message_store.h"
#include "doc/seeds.h"

namespace {

namespace fs = std::filesystem;
constexpr const char* kStoreName = "so.orvo.chat";
constexpr int kMessages = 200;

// TMPDIR is used only when it is set and non-empty, so an empty value still falls back to /tmp.
fs::path bench_dir() {
    const char* tmp = std::getenv("TMPDIR");
    return fs::path(tmp && *tmp ? tmp : "/tmp") / "orvo-access-bench";
}

// Members are built in declaration order, and text and state are built from theme, so theme must
// stay declared first.
struct PaintedWindow {
    orvo_ui::Theme theme = orvo_ui::Theme::dark();
    orvo_ui::TextRenderer text{theme.font_family, 1.0};
    orvo_ui::State state{theme};
    std::unique_ptr<orvo_ui::persist::Store> store;
    std::unique_ptr<chat::ChatApp> app;

    PaintedWindow() {
        const fs::path dir = bench_dir();
        // Clearing the directory on each build means a store left by an earlier run is never
        // reopened.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Both variables are set with overwrite on, replacing any inherited value, before the
        // store is opened and the application created.
        setenv("ORVO_CHAT_DATA", dir.c_str(), 1);
        setenv("ORVO_P2P_BIND", "127.0.0.1", 1);
        automerge::Document doc;
        chat::seed_starter(doc, "u_bench", "Bench", "BE");
        for (int m = 0; m < kMessages; ++m) {
            chat::MessageRecord record;
            // Every third message (m = 0, 3, 6, …) is by u_bench; the rest are by u_person0 to
            // u_person7 chosen by m % 8, e.g. m = 5 gives u_person5.
            record.author = m % 3 == 0 ? "u_bench" : "u_person" + std::to_string(m % 8);
            // Timestamps rise by 7 with m, so the messages' time order matches their index.
            record.ts = 1'782'400'000 + m * 7;
            record.text = "message " + std::to_string(m) + " about the release notes and what comes next";
            // With m % 5 == 0, 40 of the 200 messages carry one reaction from two users.
            if (m % 5 == 0) record.reactions = {{"\xF0\x9F\x91\x8D", {"u_bench", "u_person2"}}};
            chat::append_message(doc, "c_general", "m_" + std::to_string(1'000'000 + m), record);
        }
        doc.commit();
        const auto bytes = doc.save();
        // The saved bytes become the workspace file that open_migrating imports; without a store
        // the window cannot be built, hence the abort.
        std::ofstream(dir / "workspace.automerge", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        auto opened = orvo_ui::persist::open_migrating(kStoreName, dir / "workspace.automerge");
        if (!opened) std::abort();
        store = std::make_unique<orvo_ui::persist::Store>(std::move(*opened));
        app = chat::ChatApp::create_live();
        orvo_ui::FrameContext frame;
        frame.window_size = {1280, 800};
        frame.store = store.get();
        // One painted frame gives the application laid-out state, which the accessibility tree and
        // region nodes are then built from.
        paint_one_frame(*app, frame, state, text, theme);
    }
};

// A function-local static is built on the first call, inside whichever benchmark runs first but
// before its timed loop, and both benchmarks then share it.
PaintedWindow& window() {
    static PaintedWindow instance;
    return instance;
}

void BM_AccessibilityTree(benchmark::State& state) {
    chat::ChatApp& app = *window().app;
    std::size_t messages = 0;
    for (auto _ : state) {
        std::optional<orvo_ui::AccessNode> tree = app.accessibility_tree();
        // The count from the last iteration is kept for the check after the loop, so the check is
        // not timed.
        messages = tree->find("message-list")->children.size();
        benchmark::DoNotOptimize(tree);
    }
    if (messages != kMessages) state.SkipWithError("the message list does not hold every message");
    // Counters put the region count and the message count beside the timing.
    state.counters["regions"] = static_cast<double>(app.state().overlays.regions.size());
    state.counters["messages"] = static_cast<double>(messages);
}
BENCHMARK(BM_AccessibilityTree)->Unit(benchmark::kMicrosecond);

void BM_RegionNodes(benchmark::State& state) {
    chat::ChatApp& app = *window().app;
    for (auto _ : state) {
        chat::RegionNodes nodes = app.region_nodes();
        benchmark::DoNotOptimize(nodes);
    }
}
BENCHMARK(BM_RegionNodes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
