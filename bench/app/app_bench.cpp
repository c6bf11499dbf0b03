// The application's first frame and its per-frame cost on generated workspaces:
//   - start to first painted frame: open the store of the data directory, create the live
//     application, run the first update, build, layout and paint, and rasterise the frame
//     (5,000 messages in the first channel; and 100,000 messages over 50 channels);
//   - one frame's update + build + layout + paint of the 5,000-message channel, idle and while
//     scrolling by one wheel line per frame;
//   - resident memory after the first frame, measured in a child process per workspace so the
//     generation and the other workspace leave nothing behind.
// The stores live under $TMPDIR (default /tmp).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <orvo_ui/clock.h>
#include <orvo_ui/huge_pages.h>
#include <orvo_ui/offscreen_renderer.h>
#include <orvo_ui/persist.h>
#include <orvo_ui/state.h>
#include <orvo_ui/text_renderer.h>
#include <orvo_ui/theme.h>
#include <orvo_ui/widget_layout.h>

#include "app/chat_app.h"
#include "one_frame.h"
#include "doc/apply_chat_action.h"
#include "doc/message_store.h"
#include "doc/seeds.h"

namespace {

namespace fs = std::filesystem;
constexpr const char* kStoreName = "so.orvo.chat";
constexpr int kChannels = 50;
constexpr int kBusyChannelMessages = 5'000;

fs::path data_dir(int messages) {
    const char* tmp = std::getenv("TMPDIR");
    return fs::path(tmp && *tmp ? tmp : "/tmp") / ("orvo-app-bench-" + std::to_string(messages));
}

// The first channel of the sidebar ("general") holds 5,000 messages; the rest go to 49 more.
void generate(int messages, const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    automerge::Document doc;
    chat::seed_starter(doc, "u_bench", "Bench", "BE");
    for (int c = 1; c < kChannels; ++c)
        chat::apply_chat_action(doc, chat::ChatAction{chat::ChatAction::CreateChannel{
                                         .workspace = "ws_home",
                                         .category = "cat_home_text",
                                         .id = "c_bench_" + std::to_string(c),
                                         .name = "channel-" + std::to_string(c),
                                         .kind = chat::ChannelKind::Text}});
    std::string root[kChannels];
    for (int m = 0; m < messages; ++m) {
        int c = m < kBusyChannelMessages ? 0 : 1 + (m - kBusyChannelMessages) % (kChannels - 1);
        std::string channel = c == 0 ? "c_general" : "c_bench_" + std::to_string(c);
        std::string id = "m_" + std::to_string(1'000'000 + m);
        chat::MessageRecord record;
        record.author = "u_person" + std::to_string(m % 8);
        record.ts = 1'782'400'000 + m * 7;
        record.text = "message " + std::to_string(m) + " about the layout of the release notes and what comes next";
        if (m % 5 == 4 && !root[c].empty())
            record.parent = root[c];
        else
            root[c] = id;
        if (m % 6 == 0) record.reactions = {{"\xF0\x9F\x91\x8D", {"u_person1", "u_person2"}}};
        chat::append_message(doc, channel, id, record);
        if (m % 1000 == 999) doc.commit();
    }
    doc.commit();
    auto bytes = doc.save();
    std::ofstream(dir / "workspace.automerge", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The first open imports the file; the measured opens read the store's snapshot.
    auto store = orvo_ui::persist::open_migrating(kStoreName, dir / "workspace.automerge");
    if (!store || !store->compact()) std::abort();
}

void in_child(const std::function<void()>& work) {
    pid_t child = fork();
    if (child == 0) {
        work();
        std::fflush(nullptr);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
}

// One live window's start: store, application, first frame painted and rasterised.
struct Window {
    orvo_ui::Theme theme = orvo_ui::Theme::dark();
    orvo_ui::TextRenderer text{theme.font_family, 1.0};
    orvo_ui::State state{theme};
    std::unique_ptr<orvo_ui::persist::Store> store;
    std::unique_ptr<chat::ChatApp> app;
    orvo_ui::FrameContext frame;

    explicit Window(const fs::path& dir) {
        setenv("ORVO_CHAT_DATA", dir.c_str(), 1);
        auto opened = orvo_ui::persist::open_migrating(kStoreName, dir / "workspace.automerge");
        if (!opened) std::abort();
        store = std::make_unique<orvo_ui::persist::Store>(std::move(*opened));
        app = chat::ChatApp::create_live();
        frame.window_size = {1280, 800};
        frame.store = store.get();
        paint_frame(true);
    }

    orvo_ui::Scene paint_frame(bool rasterise) {
        orvo_ui::Scene scene = paint_one_frame(*app, frame, state, text, theme);
        if (rasterise) {
            orvo_ui::OffscreenRenderer renderer(1280, 800);
            if (!renderer.render_resilient(scene, theme.colors.background)) std::abort();
        }
        return scene;
    }
};

long resident_kib() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

void BM_StartToFirstFrame(benchmark::State& state) {
    fs::path dir = data_dir(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Window window(dir);
        benchmark::DoNotOptimize(window.app.get());
        state.PauseTiming();
        window.app.reset();
        window.store.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartToFirstFrame)->Arg(5'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The store alone: how much of the start is opening the document.
void BM_OpenStoreOnly(benchmark::State& state) {
    fs::path dir = data_dir(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto store = orvo_ui::persist::open_migrating(kStoreName, dir / "workspace.automerge");
        if (!store) std::abort();
        benchmark::DoNotOptimize(store->document());
    }
}
BENCHMARK(BM_OpenStoreOnly)->Arg(5'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FrameIdle(benchmark::State& state) {
    Window window(data_dir(5'000));
    for (auto _ : state) benchmark::DoNotOptimize(window.paint_frame(false).size());
    state.counters["messages"] = static_cast<double>(window.app->model().messages.size());
}
BENCHMARK(BM_FrameIdle)->Unit(benchmark::kMillisecond);

void BM_FrameScrolling(benchmark::State& state) {
    Window window(data_dir(5'000));
    for (auto _ : state) {
        auto& nav = window.app->state_mut().nav;
        nav.scroll_offset += 44;
        nav.stick_to_bottom = false;
        if (nav.scroll_offset > nav.previous_content_height) nav.scroll_offset = 0;
        benchmark::DoNotOptimize(window.paint_frame(false).size());
    }
}
BENCHMARK(BM_FrameScrolling)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    orvo_ui::persist::prefer_huge_pages();  // as the application runs
    for (int messages : {5'000, 100'000}) {
        fs::path dir = data_dir(messages);
        in_child([&] { generate(messages, dir); });
        in_child([&] {
            {
                auto store = orvo_ui::persist::open_migrating(kStoreName, dir / "workspace.automerge");
                std::printf("resident memory with the store open, %d messages: %.1f MB\n", messages,
                            resident_kib() / 1024.0);
            }
            Window window(dir);
            std::printf("resident memory after the first frame, %d messages: %.1f MB\n", messages,
                        resident_kib() / 1024.0);
        });
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (int messages : {5'000, 100'000}) fs::remove_all(data_dir(messages));
}
