// The search catalog at 100,000 messages: building it, one query over it, a later page, and the
// chat's catalog from a workspace document (built once, then reused while the heads stay).
#include <benchmark/benchmark.h>

#include <string>

#include <orvo_ui/search_catalog.h>

#include "actions/chat_search_catalog.h"
#include "doc/message_store.h"
#include "doc/read_model.h"
#include "doc/seeds.h"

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

const orvo_ui::SearchCatalog& built_catalog() {
    static const orvo_ui::SearchCatalog catalog = build();
    return catalog;
}

void BM_BuildCatalog100k(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(build());
}
BENCHMARK(BM_BuildCatalog100k)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_QueryFirstPage(benchmark::State& state) {
    const orvo_ui::SearchCatalog& catalog = built_catalog();
    const char* queries[] = {"item4242", "roadm", "atenc", "cafe zoe"};
    const char* query = queries[state.range(0)];
    for (auto _ : state) benchmark::DoNotOptimize(catalog.query_page(query));
    state.SetLabel(query);
}
BENCHMARK(BM_QueryFirstPage)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The 50th page of a query matching tens of thousands of entries, reached through its cursor.
void BM_QueryLaterPage(benchmark::State& state) {
    const orvo_ui::SearchCatalog& catalog = built_catalog();
    std::optional<orvo_ui::SearchCursor> cursor;
    for (int page = 0; page < 49; ++page) cursor = catalog.query_page("roadm", cursor).next;
    for (auto _ : state) benchmark::DoNotOptimize(catalog.query_page("roadm", cursor));
}
BENCHMARK(BM_QueryLaterPage)->Unit(benchmark::kMillisecond);

automerge::Document& workspace() {
    static automerge::Document doc = [] {
        automerge::Document d;
        chat::seed_starter(d, "u_me", "You", "YO");
        for (int i = 0; i < kMessages; ++i) {
            chat::MessageRecord record;
            record.author = "u_me";
            record.ts = 1782464400 + i;
            record.text = message_text(i);
            chat::append_message(d, "c_general", "m_" + std::to_string(i), record);
            if (i % 1000 == 999) d.commit();
        }
        d.commit();
        return d;
    }();
    return doc;
}

// The chat's catalog from the document: read model, titles, subtitles and both indexes.
void BM_BuildChatCatalog100k(benchmark::State& state) {
    const automerge::Document& doc = workspace();
    for (auto _ : state) benchmark::DoNotOptimize(chat::build_chat_catalog(doc));
}
BENCHMARK(BM_BuildChatCatalog100k)->Unit(benchmark::kMillisecond)->Iterations(1);

// The read-model part of that build alone: every message of the document.
void BM_ReadMessages100k(benchmark::State& state) {
    const automerge::Document& doc = workspace();
    for (auto _ : state) benchmark::DoNotOptimize(chat::read_messages(doc, "c_general"));
}
BENCHMARK(BM_ReadMessages100k)->Unit(benchmark::kMillisecond)->Iterations(1);

// Asking again while the heads are unchanged reuses the catalog: one build in all.
void BM_ChatCatalogUnchangedHeads(benchmark::State& state) {
    const automerge::Document& doc = workspace();
    chat::ChatCatalogCache cache;
    cache.catalog(doc);
    for (auto _ : state) benchmark::DoNotOptimize(&cache.catalog(doc));
    state.counters["builds"] = static_cast<double>(cache.builds());
}
BENCHMARK(BM_ChatCatalogUnchangedHeads)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
