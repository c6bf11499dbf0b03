#pragma once
// Helpers for media tests: loopback-only peer services and bounded waits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "call/media_service.h"

namespace media_test {

using namespace std::chrono_literals;

// Every socket a test opens is on 127.0.0.1, whichever way it is created.
inline const bool kLoopbackOnly = [] {
    setenv("ORVO_P2P_BIND", "127.0.0.1", 1);
    return true;
}();

inline std::unique_ptr<chat::MediaService> peer_service() {
    auto service = chat::MediaService::create_peer({{"127.0.0.1"}});
    EXPECT_FALSE(service->is_loopback());
    return service;
}

inline chat::MediaFrame frame(std::string sender, chat::MediaKind kind, std::uint64_t sequence,
                              std::size_t payload_size = 16) {
    chat::MediaFrame f;
    f.sender = std::move(sender);
    f.kind = kind;
    f.sequence = sequence;
    f.timestamp = chat::media_time_from_ms(sequence * 20);
    f.payload.resize(payload_size);
    for (std::size_t i = 0; i < payload_size; ++i) f.payload[i] = static_cast<std::uint8_t>(i * 31 + sequence);
    return f;
}

// Polls `done` until it holds or `timeout` passes.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Drains `service` until `count` frames have arrived (or the time-out passes).
inline std::vector<chat::MediaFrame> receive(chat::MediaService& service, std::size_t count,
                                             std::chrono::milliseconds timeout = 10s) {
    std::vector<chat::MediaFrame> got;
    wait_until(
        [&] {
            for (auto& f : service.drain()) got.push_back(std::move(f));
            return got.size() >= count;
        },
        timeout);
    return got;
}

}  // namespace media_test
