// Two peer MediaServices in one process on 127.0.0.1: frames per second and bytes per second
// for audio-sized (1 KB), camera-sized (40 KB) and 1 MB frames, and the one-way latency of a
// 1 KB frame (median and 99th percentile, in microseconds).
//
// The sender keeps at most 96 frames in flight, below both queue limits (128), so nothing is
// dropped and every counted frame was delivered.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "call/media_service.h"

namespace {

using chat::MediaKind;
using chat::MediaService;

// The two services share one process: sender only sends, and receiver only drains.
struct Pair {
    std::unique_ptr<MediaService> sender;
    std::unique_ptr<MediaService> receiver;
};

// Built once, on first use, and shared by both benchmarks. The bind variable is set before either
// create_peer call. Each peer lists the other's endpoint id under a user name before the sender
// connects with the receiver's ticket.
Pair& pair() {
    static Pair instance = [] {
        setenv("ORVO_P2P_BIND", "127.0.0.1", 1);
        Pair p{MediaService::create_peer({{"127.0.0.1"}}), MediaService::create_peer({{"127.0.0.1"}})};
        p.sender->set_allowed_peers({{p.receiver->endpoint_id(), "u_rx"}});
        p.receiver->set_allowed_peers({{p.sender->endpoint_id(), "u_tx"}});
        p.sender->connect(p.receiver->local_ticket());
        return p;
    }();
    return instance;
}

// The timestamp steps 33 ms per sequence number, so sequence 3 is stamped 99 ms. The payload
// repeats the low byte of the sequence.
chat::MediaFrame make_frame(std::size_t size, std::uint64_t sequence) {
    chat::MediaFrame frame;
    frame.sender = "u_tx";
    frame.kind = MediaKind::camera;
    frame.sequence = sequence;
    frame.timestamp = chat::media_time_from_ms(sequence * 33);
    frame.payload.assign(size, static_cast<std::uint8_t>(sequence));
    return frame;
}

// The drained frames are discarded; only their count is used.
std::uint64_t drain_count(MediaService& service) { return service.drain().size(); }

void BM_MediaThroughput(benchmark::State& state) {
    auto& [sender, receiver] = pair();
    const auto size = static_cast<std::size_t>(state.range(0));
    auto frame = make_frame(size, 0);
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
    // Empties whatever an earlier run left behind, so it is not counted as received here.
    while (drain_count(*receiver) > 0) {
    }
    for (auto _ : state) {
        // Holds at most 96 frames unacknowledged. The loop yields only when a drain brought
        // nothing, so it does not spin hard.
        while (sent - received >= 96) {
            auto n = drain_count(*receiver);
            received += n;
            if (n == 0) std::this_thread::yield();
        }
        frame.sequence = sent++;
        sender->send(frame);
    }
    // After timing stops, this waits up to 30 seconds for the frames still in flight. Any
    // shortfall marks the run as failed, not as slow.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (received < sent && std::chrono::steady_clock::now() < deadline) {
        auto n = drain_count(*receiver);
        received += n;
        if (n == 0) std::this_thread::yield();
    }
    if (received != sent) state.SkipWithError("frames were lost");
    state.SetItemsProcessed(static_cast<std::int64_t>(received));
    state.SetBytesProcessed(static_cast<std::int64_t>(received * size));
}
// Wall-clock time, because most of each iteration waits on delivery rather than computing.
BENCHMARK(BM_MediaThroughput)->Arg(1024)->Arg(40 * 1024)->Arg(1024 * 1024)->UseRealTime()->MinTime(2.0);

void BM_MediaLatency1KB(benchmark::State& state) {
    auto& [sender, receiver] = pair();
    auto frame = make_frame(1024, 0);
    std::vector<double> latencies;
    while (drain_count(*receiver) > 0) {
    }
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        sender->send(frame);
        // Spins until at least one frame arrives. Only one frame is ever in flight, so that frame
        // is this iteration's.
        while (drain_count(*receiver) == 0) {
        }
        latencies.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        ++frame.sequence;
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        // The percentiles are indexes into the sorted samples. With 1,000 samples the median is
        // index 500 and the 99th percentile is index 990. With one sample, min(0, 0) gives index 0
        // for both.
        state.counters["median_us"] = latencies[latencies.size() / 2];
        state.counters["p99_us"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    }
}
BENCHMARK(BM_MediaLatency1KB)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
