#pragma once

// The session-bus object of a running chat instance. It runs GDBus on a thread of its own and
// hands each request to the owner's thread through a bounded queue; the owner answers them in
// its per-frame update with poll(). Only callers running as the same user are served.
//
//   auto bus = chat::BusServer::start(data_dir, orvo_ui::frame_scheduler::request_frame);
//   ... every frame:  bus.value()->poll([&](const chat::AutomationRequest& r) { return ...; });

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <orvo_base/result.h>

#include "actions/bus/automation_request.h"

namespace chat {

class BusServer {
public:
    using Handler = std::function<orvo_base::Result<std::string>(const AutomationRequest&)>;

    static constexpr std::size_t kQueueCapacity = 32;

    // Connects to the session bus, exports the object at kBusObjectPath and takes the data
    // directory's bus name. `wake` is called on the bus thread whenever a request is queued
    // (e.g. to wake a sleeping frame loop). Fails when there is no session bus, it cannot be
    // reached, or another process already serves this data directory.
    static orvo_base::Result<std::unique_ptr<BusServer>> start(const std::filesystem::path& data_dir,
                                                             std::function<void()> wake = {},
                                                             std::size_t capacity = kQueueCapacity);

    // Gives up the name; requests still queued are answered with an error.
    ~BusServer();
    BusServer(const BusServer&) = delete;
    BusServer& operator=(const BusServer&) = delete;

    // Owner's thread, without waiting: answers every queued request with `handler` (the JSON
    // answer or the error text) and returns how many there were.
    std::size_t poll(const Handler& handler);

    // Blocks until a request is queued or `timeout` passed; for owners without a frame loop.
    bool wait_for_request(std::chrono::milliseconds timeout);

    const std::string& bus_name() const;

    struct Impl;

private:
    explicit BusServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}
