// Loading and applying many changes: the work must grow linearly with the changes, also where
// every change is a head (nothing depends on another) or where they arrive last first and wait.
// The argument is the number of changes; 65,536 is the least number of changes a load admits
// whatever its size, so a document of that many changes in a few bytes is the most a small
// hostile file can ask for.
#include <automerge/document.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using automerge::ActorId;
using automerge::Bytes;
using automerge::Document;
using automerge::kRoot;
using automerge::Scalar;

ActorId numbered_actor(size_t n) {
    Bytes bytes(16, 0);
    for (size_t i = 0; i < 8; ++i) bytes[15 - i] = uint8_t(n >> (8 * i));
    return ActorId{bytes};
}

// One counter incremented by `count` changes made in the same second: a few hundred bytes.
Bytes counter_changes(size_t count) {
    Document doc(numbered_actor(0));
    doc.put(kRoot, "n", Scalar::counter(0));
    doc.commit(std::nullopt, 0);
    for (size_t i = 1; i < count; ++i) {
        doc.increment(kRoot, "n", 1);
        doc.commit(std::nullopt, 0);
    }
    return doc.save();
}

// `count` changes by as many actors, none depending on another: every one is a head.
std::vector<Bytes> concurrent_changes(size_t count) {
    std::vector<Bytes> changes;
    changes.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        Document doc(numbered_actor(i + 1));
        doc.put(kRoot, "k", Scalar::int64(int64_t(i)));
        doc.commit(std::nullopt, 0);
        changes.push_back(doc.get_changes().front());
    }
    return changes;
}

// One actor's chain of `count` changes, last first: each waits for the one before it.
std::vector<Bytes> chain_last_first(size_t count) {
    Document doc(numbered_actor(0));
    for (size_t i = 0; i < count; ++i) {
        doc.put(kRoot, "k", Scalar::int64(int64_t(i)));
        doc.commit(std::nullopt, 0);
    }
    std::vector<Bytes> changes = doc.get_changes();
    return std::vector<Bytes>(changes.rbegin(), changes.rend());
}

void BM_LoadCounterChanges(benchmark::State& state) {
    const Bytes file = counter_changes(size_t(state.range(0)));
    state.counters["file_bytes"] = double(file.size());
    for (auto _ : state)
        if (!Document::load(file)) state.SkipWithError("load failed");
}

void BM_LoadConcurrentChanges(benchmark::State& state) {
    Document all;
    if (!all.apply_changes(concurrent_changes(size_t(state.range(0))))) state.SkipWithError("apply failed");
    const Bytes file = all.save();
    for (auto _ : state)
        if (!Document::load(file)) state.SkipWithError("load failed");
}

void BM_ApplyConcurrentChanges(benchmark::State& state) {
    const std::vector<Bytes> changes = concurrent_changes(size_t(state.range(0)));
    for (auto _ : state) {
        Document doc;
        if (!doc.apply_changes(changes)) state.SkipWithError("apply failed");
    }
}

void BM_ApplyChangesLastFirst(benchmark::State& state) {
    const std::vector<Bytes> changes = chain_last_first(size_t(state.range(0)));
    for (auto _ : state) {
        Document doc;
        if (!doc.apply_changes(changes)) state.SkipWithError("apply failed");
    }
}

}  // namespace

BENCHMARK(BM_LoadCounterChanges)->Arg(1 << 16)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadConcurrentChanges)->Arg(1 << 16)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyConcurrentChanges)->Arg(20000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyChangesLastFirst)->Arg(20000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
