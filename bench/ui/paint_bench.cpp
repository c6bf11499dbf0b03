// Painting a 1280 x 800 window: 300 text runs and 200 shapes, recorded and rasterised by Cairo.
// "First frame" starts from an empty layout cache; "repeated frame" repaints unchanged content.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "orvo_ui/offscreen_renderer.h"
#include "orvo_ui/rich_text_layout.h"
#include "orvo_ui/scene.h"
#include "orvo_ui/text_renderer.h"
#include "orvo_ui/theme.h"

using namespace orvo_ui;

namespace {

// Built once on first call and shared by every frame; the " #i" suffix keeps all 300 strings
// distinct.
const std::vector<std::string>& lines() {
    static const std::vector<std::string> kLines = [] {
        std::vector<std::string> v;
        const char* samples[] = {"Shipping the composer on the shared TextInput — real caret and selection.",
                                 "Starting a huddle to walk through the grid 🎉",
                                 "@Dana can you check the west-coast timing?",
                                 "design-handoff.png · 129 KB",
                                 "Enter sends, Shift+Enter for a new line.",
                                 "The quick brown fox jumps over the lazy dog 🚀"};
        for (int i = 0; i < 300; ++i) v.push_back(std::string(samples[i % 6]) + " #" + std::to_string(i));
        return v;
    }();
    return kLines;
}

// Records one whole frame into the cleared scene. Shape positions wrap by modulo: i = 13 gives x =
// 1261 % 1200 = 61 and y = 689.
void paint_frame(TextRenderer& text, const Theme& theme, Scene& scene) {
    const Palette& c = theme.colors;
    scene.clear();
    scene.fill_rect({0, 0, 1280, 800}, c.background);
    for (int i = 0; i < 200; ++i) {
        double x = (i * 97) % 1200, y = (i * 53) % 760;
        switch (i % 4) {
            case 0: scene.fill_rounded_rect({x, y, 60, 28}, 8, c.surface_raised); break;
            case 1: scene.fill_circle({x + 16, y + 16}, 14, c.accent); break;
            case 2: scene.stroke_rounded_rect({x, y, 80, 40}, 10, 1, c.hairline); break;
            case 3: scene.line({x, y}, {x + 90, y}, 1, c.hairline); break;
        }
    }
    const auto& all = lines();
    for (size_t i = 0; i < all.size(); ++i) {
        // Six columns of 50 rows: line i goes to column i / 50 and row i % 50, so i = 123 lands at
        // x = 16 + 2 * 210 = 436, y = 8 + 23 * 15.5 = 364.5.
        double x = 16 + static_cast<double>(i / 50) * 210, y = 8 + static_cast<double>(i % 50) * 15.5;
        // Every tenth line (30 of 300) is shaped as rich text with a span over its first 8 bytes
        // and one line at most. The rest use draw_text at sizes 12, 13 and 14 in turn.
        if (i % 10 == 0) {
            RichTextLayout rich(all[i], 13, c.text);
            rich.add_span({0, 8, c.mention_text, c.mention_background, kWeightSemibold});
            rich.set_max_lines(1);
            rich.shape(text, 200);
            text.draw_rich(scene, rich, {x, y});
        } else {
            text.draw_text(scene, all[i], {x, y}, 12 + static_cast<double>(i % 3), c.text, 200);
        }
    }
}

void BM_PaintFirstFrame(benchmark::State& state) {
    Theme theme = Theme::dark();
    OffscreenRenderer renderer(1280, 800);
    Scene scene;
    for (auto _ : state) {
        // A new TextRenderer each iteration, so every frame starts with an empty layout cache;
        // theme, renderer and scene are reused.
        TextRenderer text(theme.font_family, 1.0);
        paint_frame(text, theme, scene);
        renderer.render_resilient(scene, theme.colors.background);
        benchmark::DoNotOptimize(renderer.image().data());
    }
}
BENCHMARK(BM_PaintFirstFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PaintRepeatedFrame(benchmark::State& state) {
    Theme theme = Theme::dark();
    OffscreenRenderer renderer(1280, 800);
    TextRenderer text(theme.font_family, 1.0);
    Scene scene;
    // One untimed paint fills the text renderer's caches, so the timed frames repaint content
    // already laid out.
    paint_frame(text, theme, scene);
    renderer.render_resilient(scene, theme.colors.background);
    for (auto _ : state) {
        paint_frame(text, theme, scene);
        renderer.render_resilient(scene, theme.colors.background);
        benchmark::DoNotOptimize(renderer.image().data());
    }
    // Read after all iterations, so the count includes the warm-up frame.
    state.counters["shaped_layouts"] = static_cast<double>(text.shaping_count());
}
BENCHMARK(BM_PaintRepeatedFrame)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

// Recording alone (what the views do per frame), without rasterising.
void BM_RecordRepeatedFrame(benchmark::State& state) {
    // The same warm-up as the repeated frame, but with no renderer, so only recording into the
    // scene is timed.
    Theme theme = Theme::dark();
    TextRenderer text(theme.font_family, 1.0);
    Scene scene;
    paint_frame(text, theme, scene);
    for (auto _ : state) {
        paint_frame(text, theme, scene);
        // Passing the scene size keeps the recorded frame from being optimised away.
        benchmark::DoNotOptimize(scene.size());
    }
}
BENCHMARK(BM_RecordRepeatedFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
