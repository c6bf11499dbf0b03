// The search catalog at 100,000 messages: building it, and one query over it.
#include <benchmark/benchmark.h>

#include <string>

#include <orvo_ui/search_catalog.h>

namespace {

constexpr int kMessages = 100000;
const char* const kWords[] = {"design", "review", "ship", "release", "café", "meeting", "Straße", "budget",
                              "roadmap", "Zoë", "latency", "notes", "draft", "launch", "sprint", "bug"};

std::string message_text(int i) {
    std::string text = "Author" + std::to_string(i % 40);
    for (int k = 0; k < 8; ++k) {
        text += ' ';
        text += kWords[(i * 7 + k * 3) % 16];
    }
    text += " item" + std::to_string(i);
    return text;
}

orvo_ui::SearchCatalog build() {
    orvo_ui::SearchCatalog catalog("Chat");
    for (int i = 0; i < kMessages; ++i) {
        const std::string key = "chat.message:m_" + std::to_string(i);
        catalog.upsert(key,
                       {"Messages", message_text(i), std::nullopt, "Author · #general · Alpha",
                        orvo_ui::action_target({key, "open"})},
                       message_text(i));
    }
    return catalog;
}

void BM_BuildCatalog100k(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(build());
}
BENCHMARK(BM_BuildCatalog100k)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_QueryFirstPage(benchmark::State& state) {
    static const orvo_ui::SearchCatalog catalog = build();
    const char* queries[] = {"item4242", "roadm", "atenc", "cafe zoe"};
    const char* query = queries[state.range(0)];
    for (auto _ : state) benchmark::DoNotOptimize(catalog.query_page(query));
    state.SetLabel(query);
}
BENCHMARK(BM_QueryFirstPage)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
