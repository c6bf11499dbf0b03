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
#include "bench_workspace.h"
#include "one_frame.h"
#include "process_stats.h"

namespace {

namespace fs = std::filesystem;
using bench_workspace::kStoreName;

fs::path data_dir(int messages) { return bench_workspace::data_dir("orvo-app-bench", messages); }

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

// One live window's start in this process: store, application, first frame painted and
// rasterised (fonts and libraries are already loaded here; app_start_bench times the program's
// whole start).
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
        ListScroll& scroll = window.app->navigation().scroll();
        window.app->navigation().scroll_by(44);
        if (scroll.offset > scroll.previous_content_height) scroll.offset = 0;
        benchmark::DoNotOptimize(window.paint_frame(false).size());
    }
}
BENCHMARK(BM_FrameScrolling)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    orvo_ui::persist::prefer_huge_pages();  // as the application runs
    for (int messages : {5'000, 100'000}) {
        fs::path dir = data_dir(messages);
        bench_workspace::generate(messages, dir);
        in_child([&] {
            {
                auto store = orvo_ui::persist::open_migrating(kStoreName, dir / "workspace.automerge");
                std::printf("resident memory with the store open, %d messages: %.1f MB\n", messages,
                            process_resident_mb());
            }
            Window window(dir);
            std::printf("resident memory after the first frame, %d messages: %.1f MB\n", messages,
                        process_resident_mb());
        });
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (int messages : {5'000, 100'000}) fs::remove_all(data_dir(messages));
}
