// Document library workloads, timed with Google Benchmark. bench/compare_automerge.mjs runs the
// same workloads in the @automerge/automerge package and prints both side by side.
// AUTOMERGE_BENCH_N sets the size (default 100000); incoming changes are a tenth of it.
#include <automerge/document.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using automerge::ActorId;
using automerge::Bytes;
using automerge::Document;
using automerge::kRoot;
using automerge::ObjType;
using automerge::Scalar;

// Read once on the first call and kept, so every workload uses the same size; an unset,
// non-numeric, zero or negative value gives 100000.
size_t size_n() {
    static const size_t n = [] {
        const char* text = std::getenv("AUTOMERGE_BENCH_N");
        long value = text ? std::atol(text) : 0;
        return value > 0 ? size_t(value) : size_t{100000};
    }();
    return n;
}

// 10000 changes at the default size.
size_t incoming_n() { return size_n() / 10; }

constexpr int64_t kTime = 1700000000;

// Two fixed actors, aa01 and bb02, so apply_changes and merge always receive changes from an actor
// other than the receiving document's.
ActorId actor(const char* hex) { return *ActorId::from_hex(hex); }

char text_char(size_t i) { return char('a' + i % 26); }

// Keys whose byte order is their number order (the JS side puts keys in sorted order).
std::string map_key(size_t i) {
    std::string digits = std::to_string(i);
    // Zero-pads to seven digits, e.g. i = 42 gives "k0000042"; numbers of eight or more digits get
    // no padding, so past 9,999,999 byte order and number order differ.
    return "k" + std::string(digits.size() < 7 ? 7 - digits.size() : 0, '0') + digits;
}

Document build_map() {
    Document doc(actor("aa01"));
    // All puts go into a single commit.
    for (size_t i = 0; i < size_n(); ++i) doc.put(kRoot, map_key(i), Scalar::int64(int64_t(i)));
    doc.commit(std::nullopt, kTime);
    return doc;
}

Document build_list() {
    Document doc(actor("aa01"));
    auto list = *doc.put_object(kRoot, "list", ObjType::List);
    for (size_t i = 0; i < size_n(); ++i) doc.insert(list, i, Scalar::int64(int64_t(i)));
    doc.commit(std::nullopt, kTime);
    return doc;
}

// One splice and one commit per character, so 100000 changes at the default size, against a single
// splice and commit in build_text_batch.
Document build_text_per_char() {
    Document doc(actor("aa01"));
    auto text = *doc.put_object(kRoot, "text", ObjType::Text);
    doc.commit(std::nullopt, kTime);
    for (size_t i = 0; i < size_n(); ++i) {
        char c = text_char(i);
        doc.splice_text(text, i, 0, std::string_view(&c, 1));
        doc.commit(std::nullopt, kTime);
    }
    return doc;
}

Document build_text_batch() {
    Document doc(actor("aa01"));
    auto text = *doc.put_object(kRoot, "text", ObjType::Text);
    std::string content;
    for (size_t i = 0; i < size_n(); ++i) content.push_back(text_char(i));
    doc.splice_text(text, 0, 0, content);
    doc.commit(std::nullopt, kTime);
    return doc;
}

// `count` changes of one map put each, by `actor_hex`, on top of an empty document.
Document build_changes(const char* actor_hex, size_t count) {
    Document doc(actor(actor_hex));
    for (size_t i = 0; i < count; ++i) {
        // Keys cycle through key0 to key999, so 10000 changes overwrite each key ten times.
        doc.put(kRoot, "key" + std::to_string(i % 1000), Scalar::int64(int64_t(i)));
        doc.commit(std::nullopt, kTime);
    }
    return doc;
}

using Builder = Document (*)();
struct Workload {
    const char* name;
    Builder build;
};
const Workload kWorkloads[] = {
    {"map_puts", build_map},
    {"list_inserts", build_list},
    {"text_per_char", build_text_per_char},
    {"text_batch", build_text_batch},
};

// Each workload is built and saved on first use only; empty bytes mean it has not been built yet.
const Bytes& saved(size_t workload) {
    static std::vector<Bytes> files(std::size(kWorkloads));
    if (files[workload].empty()) files[workload] = kWorkloads[workload].build().save();
    return files[workload];
}

void BM_build(benchmark::State& state) {
    const Workload& workload = kWorkloads[state.range(0)];
    state.SetLabel(workload.name);
    for (auto _ : state) {
        Document doc = workload.build();
        benchmark::DoNotOptimize(doc.heads());
    }
}

// Each save follows one small edit, so no side can hand back the bytes of the previous save.
void BM_save(benchmark::State& state) {
    state.SetLabel(kWorkloads[state.range(0)].name);
    auto doc = Document::load(saved(state.range(0)));
    size_t bytes = 0;
    int64_t edit = 0;
    for (auto _ : state) {
        // The edit and commit are kept out of the timing, so only save is measured.
        state.PauseTiming();
        doc->put(kRoot, "edited", Scalar::int64(++edit));
        doc->commit(std::nullopt, kTime);
        state.ResumeTiming();
        bytes = doc->save().size();
    }
    // Reports the size of the last save.
    state.counters["saved_bytes"] = double(bytes);
}

void BM_load(benchmark::State& state) {
    state.SetLabel(kWorkloads[state.range(0)].name);
    const Bytes& file = saved(state.range(0));
    for (auto _ : state) {
        auto doc = Document::load(file);
        if (!doc) state.SkipWithError(doc.error().message.c_str());
        benchmark::DoNotOptimize(doc);
    }
}

void BM_apply_changes(benchmark::State& state) {
    std::vector<Bytes> changes = build_changes("bb02", incoming_n()).get_changes();
    for (auto _ : state) {
        // Each pass starts from a fresh empty document, so every iteration applies all the changes
        // to the same starting state; its construction is not timed.
        state.PauseTiming();
        Document doc(actor("aa01"));
        state.ResumeTiming();
        if (!doc.apply_changes(changes).ok()) state.SkipWithError("apply_changes failed");
        benchmark::DoNotOptimize(doc.heads());
    }
}

void BM_merge(benchmark::State& state) {
    Bytes left = build_changes("aa01", incoming_n()).save();
    Document right = build_changes("bb02", incoming_n());
    for (auto _ : state) {
        state.PauseTiming();
        // The left side is reloaded each pass because merge changes doc; the load is not timed.
        Document doc = std::move(*Document::load(left));
        state.ResumeTiming();
        if (!doc.merge(right).ok()) state.SkipWithError("merge failed");
        benchmark::DoNotOptimize(doc.heads());
    }
}

}  // namespace

// DenseRange(0, 1) plus Arg(3) covers map_puts, list_inserts and text_batch at five iterations;
// text_per_char, one commit per character, is registered below with two.
BENCHMARK(BM_build)->DenseRange(0, 1)->Arg(3)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_build)->Arg(2)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_save)->DenseRange(0, 3)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_load)->DenseRange(0, 3)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_apply_changes)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_merge)->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
