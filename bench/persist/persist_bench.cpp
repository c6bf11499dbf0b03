// The workspace store on a generated document of 100,000 messages over 50 channels (one of
// them holding 5,000), with threads and reactions, one change per chat action:
//   - opening the store (snapshot only, and with a log as long as compaction lets it grow), each
//     time in a fresh process as the application opens it, with its CPU time and resident memory;
//   - a SendMessage applied, committed and appended to the log with fsync.
// The store lives under $TMPDIR (default /tmp): point it at the disk the program will use.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "doc/apply_chat_action.h"
#include "doc/seeds.h"
#include "orvo_ui/huge_pages.h"
#include "orvo_ui/persist.h"
#include "process_stats.h"

namespace {

constexpr int kChannels = 50;
constexpr int kMessages = 100'000;
constexpr int kBusyChannelMessages = 5'000;
constexpr const char* kStoreName = "so.orvo.chat";

std::string channel_id(int n) {
    char id[16];
    std::snprintf(id, sizeof id, "c_bench_%02d", n);
    return id;
}

void generate_workspace(automerge::Document& doc) {
    chat::seed_starter(doc, "u_bench", "Bench", "BE");
    for (int c = 0; c < kChannels; ++c)
        chat::apply_chat_action(doc, chat::ChatAction{chat::ChatAction::CreateChannel{
                                         .workspace = "ws_home",
                                         .category = "cat_home_text",
                                         .id = channel_id(c),
                                         .name = "channel-" + std::to_string(c),
                                         .kind = chat::ChannelKind::Text}});
    static const char* kEmoji[] = {"👍", "🎉", "❤️", "👀"};
    std::string last_root[kChannels];
    for (int m = 0; m < kMessages; ++m) {
        int c = m < kBusyChannelMessages ? 0 : 1 + (m - kBusyChannelMessages) % (kChannels - 1);
        std::string id = "m_" + std::to_string(1'000'000 + m);
        chat::ChatAction::SendMessage send{
            .channel = channel_id(c),
            .id = id,
            .author = "u_person" + std::to_string(m % 8),
            .ts = 1'700'000'000 + m,
            .text = "message " + std::to_string(m) + " about the layout of the release notes and what comes next",
        };
        if (m % 5 == 4 && !last_root[c].empty()) {
            send.parent = last_root[c];
        } else {
            last_root[c] = id;
        }
        chat::apply_chat_action(doc, chat::ChatAction{std::move(send)});
        if (m % 7 == 0)
            chat::apply_chat_action(doc, chat::ChatAction{chat::ChatAction::AddReaction{
                                             .channel = channel_id(c), .msg = id, .emoji = kEmoji[m % 4],
                                             .user = "u_person" + std::to_string((m + 3) % 8)}});
    }
}

// One generated workspace per run, imported into a store as an earlier layout's file would be.
struct BenchData {
    std::filesystem::path root;
    std::filesystem::path legacy;      // data dir with a compacted store
    std::filesystem::path legacy_log;  // data dir whose store also holds a full log

    BenchData() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvo-persist-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        root = pattern;
        legacy = root / "compact" / "workspace.automerge";
        legacy_log = root / "with-log" / "workspace.automerge";
        automerge::Document doc;
        generate_workspace(doc);
        automerge::Bytes saved = doc.save();
        std::fprintf(stderr, "generated: %zu changes, %zu bytes saved\n", doc.changes_info().size(), saved.size());
        for (const auto& file : {legacy, legacy_log}) {
            std::filesystem::create_directories(file.parent_path());
            FILE* out = std::fopen(file.c_str(), "wb");
            std::fwrite(saved.data(), 1, saved.size(), out);
            std::fclose(out);
            if (!orvo_ui::persist::open_migrating(kStoreName, file)) std::abort();
        }
        // Grow the second store's log to the size of its snapshot, the most compaction allows.
        orvo_ui::persist::Options never;
        never.compact_after_bytes = std::numeric_limits<size_t>::max();
        auto store = orvo_ui::persist::open_migrating(kStoreName, legacy_log, never);
        if (!store) std::abort();
        auto snapshot_bytes = std::filesystem::file_size(legacy_log.parent_path() / kStoreName / "snapshot.automerge");
        auto log = legacy_log.parent_path() / kStoreName / "changes.log";
        for (int m = 0; std::filesystem::file_size(log) < snapshot_bytes; ++m) {
            chat::apply_chat_action(store->document(), chat::ChatAction{chat::ChatAction::SendMessage{
                                                           .channel = channel_id(m % kChannels),
                                                           .id = "m_log_" + std::to_string(m),
                                                           .author = "u_bench",
                                                           .ts = 1'800'000'000 + m,
                                                           .text = "a message kept in the log"}});
            if (m % 200 == 199 && !store->flush()) std::abort();
        }
        std::fprintf(stderr, "store: %ju bytes of snapshot, %ju bytes of log\n", static_cast<uintmax_t>(snapshot_bytes),
                     static_cast<uintmax_t>(std::filesystem::file_size(log)));
    }
    ~BenchData() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

BenchData& bench_data() {
    static BenchData data;
    return data;
}

// Opening as the application does it, in a process that has done nothing else yet (this one's
// heap is full of the generated workspace, which would hide the cost of fresh memory): the
// benchmark runs itself with kOpenOnce, which opens the store and prints its own figures.
constexpr const char* kOpenOnce = "--open-store-once=";

double cpu_ms(const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; }

int open_once(const char* legacy) {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    auto start = std::chrono::steady_clock::now();
    auto store = orvo_ui::persist::open_migrating(kStoreName, legacy);
    double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    getrusage(RUSAGE_SELF, &after);
    if (!store) {
        std::fprintf(stderr, "%s\n", store.error().c_str());
        return 1;
    }
    std::printf("%f %f %f %f\n", wall, cpu_ms(after.ru_utime) - cpu_ms(before.ru_utime),
                cpu_ms(after.ru_stime) - cpu_ms(before.ru_stime), process_resident_mb());
    return 0;
}

void open_store(benchmark::State& state, const std::filesystem::path& legacy) {
    std::string command = std::filesystem::read_symlink("/proc/self/exe").string() + " " + kOpenOnce + legacy.string();
    double user = 0, sys = 0, rss = 0;
    for (auto _ : state) {
        FILE* child = popen(command.c_str(), "r");
        double wall = 0, u = 0, s = 0, r = 0;
        bool read = child && std::fscanf(child, "%lf %lf %lf %lf", &wall, &u, &s, &r) == 4;
        if (child) pclose(child);
        if (!read) {
            state.SkipWithError("opening the store failed");
            return;
        }
        state.SetIterationTime(wall / 1e3);
        user += u;
        sys += s;
        rss = r;
    }
    state.counters["user_ms"] = benchmark::Counter(user, benchmark::Counter::kAvgIterations);
    state.counters["sys_ms"] = benchmark::Counter(sys, benchmark::Counter::kAvgIterations);
    state.counters["resident_MB"] = rss;
}

// Document::load of the snapshot's bytes alone: the part of opening that is not the store's.
void BM_LoadSnapshotBytes(benchmark::State& state) {
    std::filesystem::path snapshot = bench_data().legacy.parent_path() / kStoreName / "snapshot.automerge";
    std::vector<uint8_t> bytes(std::filesystem::file_size(snapshot));
    FILE* in = std::fopen(snapshot.c_str(), "rb");
    if (std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size()) std::abort();
    std::fclose(in);
    for (auto _ : state) benchmark::DoNotOptimize(automerge::Document::load(bytes).ok());
}

void BM_OpenStoreSnapshotOnly(benchmark::State& state) { open_store(state, bench_data().legacy); }
void BM_OpenStoreWithFullLog(benchmark::State& state) { open_store(state, bench_data().legacy_log); }

// The first message sent after opening builds the message id index (doc_bench's
// BM_MessageIdIndexRebuild); the sends timed here are the ones after it.
void send_first_message(orvo_ui::persist::Store& store) {
    chat::apply_chat_action(store.document(), chat::ChatAction{chat::ChatAction::SendMessage{
                                                  .channel = channel_id(0),
                                                  .id = "m_first_after_opening",
                                                  .author = "u_bench",
                                                  .ts = 1'899'999'999,
                                                  .text = "the first message after opening"}});
}

// apply + commit + fsync'd append of one SendMessage (compaction included when it falls due).
void BM_SendMessageApplyCommitAppend(benchmark::State& state) {
    auto store = orvo_ui::persist::open_migrating(kStoreName, bench_data().legacy);
    if (!store) {
        state.SkipWithError(store.error().c_str());
        return;
    }
    send_first_message(*store);
    if (!store->flush()) state.SkipWithError("flush failed");
    int n = 0;
    for (auto _ : state) {
        chat::apply_chat_action(store->document(), chat::ChatAction{chat::ChatAction::SendMessage{
                                                       .channel = channel_id(0),
                                                       .id = "m_sent_" + std::to_string(n++),
                                                       .author = "u_bench",
                                                       .ts = 1'900'000'000 + n,
                                                       .text = "hello from the benchmark"}});
        if (!store->flush()) state.SkipWithError("flush failed");
    }
}

// apply + commit without the store, to tell the document's share from the file system's.
void BM_SendMessageApplyCommitOnly(benchmark::State& state) {
    auto store = orvo_ui::persist::open_migrating(kStoreName, bench_data().legacy);
    if (!store) {
        state.SkipWithError(store.error().c_str());
        return;
    }
    send_first_message(*store);
    int n = 0;
    for (auto _ : state)
        chat::apply_chat_action(store->document(), chat::ChatAction{chat::ChatAction::SendMessage{
                                                       .channel = channel_id(0),
                                                       .id = "m_unsaved_" + std::to_string(n++),
                                                       .author = "u_bench",
                                                       .ts = 1'900'000'000 + n,
                                                       .text = "hello from the benchmark"}});
    // Left unwritten: the store would append them when dropped.
    (void)store->document().save_incremental();
}

// A compaction of the whole document: save, write, fsync, rename.
void BM_CompactStore(benchmark::State& state) {
    auto store = orvo_ui::persist::open_migrating(kStoreName, bench_data().legacy);
    if (!store) {
        state.SkipWithError(store.error().c_str());
        return;
    }
    for (auto _ : state)
        if (!store->compact()) state.SkipWithError("compaction failed");
}

// The fsync'd append alone, of one small change.
void BM_AppendOneChange(benchmark::State& state) {
    auto store = orvo_ui::persist::open_migrating("append-only", bench_data().root / "append" / "workspace.automerge");
    if (!store) {
        state.SkipWithError(store.error().c_str());
        return;
    }
    automerge::Document& doc = store->document();
    int64_t n = 0;
    for (auto _ : state) {
        (void)doc.put(automerge::kRoot, "counter", automerge::Scalar::int64(++n));
        doc.commit();
        if (!store->flush()) state.SkipWithError("flush failed");
    }
}

// The bare system calls under a flush: 100 bytes appended to a file, then synced. Shows what
// the disk itself costs (compare the wall times; the CPU time is small).
enum class BareSync { Fsync, Fdatasync, FdatasyncIntoReservedBlocks };

void bare_append(benchmark::State& state, BareSync sync) {
    std::filesystem::path path = bench_data().root / "bare-append";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        state.SkipWithError("cannot open");
        return;
    }
    const std::string bytes(100, 'x');
    off_t written = 0;
    off_t reserved = 0;
    for (auto _ : state) {
        if (sync == BareSync::FdatasyncIntoReservedBlocks && written + 100 > reserved) {
            reserved = written + (off_t{1} << 20);
            (void)::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, reserved);
        }
        if (::write(fd, bytes.data(), bytes.size()) != 100) state.SkipWithError("write failed");
        written += 100;
        if ((sync == BareSync::Fsync ? ::fsync(fd) : ::fdatasync(fd)) != 0) state.SkipWithError("sync failed");
    }
    ::close(fd);
    std::filesystem::remove(path);
}

void BM_BareAppendFsync(benchmark::State& state) { bare_append(state, BareSync::Fsync); }
void BM_BareAppendFdatasync(benchmark::State& state) { bare_append(state, BareSync::Fdatasync); }
void BM_BareAppendFdatasyncIntoReservedBlocks(benchmark::State& state) {
    bare_append(state, BareSync::FdatasyncIntoReservedBlocks);
}

}  // namespace

BENCHMARK(BM_BareAppendFsync)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareAppendFdatasync)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareAppendFdatasyncIntoReservedBlocks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadSnapshotBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenStoreSnapshotOnly)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenStoreWithFullLog)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendMessageApplyCommitAppend)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SendMessageApplyCommitOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompactStore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendOneChange)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    orvo_ui::persist::prefer_huge_pages();  // as the application runs
    if (argc == 2 && std::string_view(argv[1]).starts_with(kOpenOnce))
        return open_once(argv[1] + std::string_view(kOpenOnce).size());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
