#pragma once

// A WebSocket server on 127.0.0.1 for client tests: each accepted connection runs a script on the
// server's thread with blocking calls, so a test can play a well-behaved sync server or a hostile
// one (garbage frames, silence, wrong answers).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <automerge/document.h>

#include <mutex>

#include "sync/repo_message.h"
#include "sync/server_sync.h"
#include "sync/sync_link.h"

namespace sync_test {

class FakeSession {
public:
    virtual ~FakeSession() = default;
    // The next binary frame decoded; nothing when the connection ended (or `timeout` passed).
    virtual std::optional<chat::sync::RepoMessage> read(std::chrono::milliseconds timeout = std::chrono::seconds(10)) = 0;
    virtual bool write(const chat::sync::RepoMessage& message) = 0;
    virtual bool write_binary(const chat::sync::Bytes& bytes) = 0;
    virtual bool write_text(const std::string& text) = 0;
    // Neither reads nor writes (so pings go unanswered, while the host still acknowledges them)
    // until the client closes the connection; false when `limit` passed first.
    virtual bool stay_silent_until_closed(std::chrono::milliseconds limit) = 0;
    // Reads the join and answers with "peer" (server id "fake-server").
    bool accept_join(std::string* peer_id = nullptr);
};

class FakeRepoServer {
public:
    using Script = std::function<void(FakeSession&, int connection_index)>;
    explicit FakeRepoServer(Script script);
    ~FakeRepoServer();

    std::string url() const { return "ws://127.0.0.1:" + std::to_string(m_port); }
    int connections() const { return m_connections.load(); }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    uint16_t m_port = 0;
    std::atomic<int> m_connections{0};
};

// A sync server's copy of one document, shared by its connections.
struct ServerDoc {
    std::string document_id;
    std::mutex mutex;
    automerge::Document doc;

    // Whether the root holds `key`.
    bool has(const std::string& key);
};

// Takes one sync message from `peer` into the server's copy and writes the answers `link` has;
// false when the message could not be taken in or a write failed.
bool answer_sync(FakeSession& session, const std::string& peer, chat::sync::SyncLink& link, ServerDoc& server,
                 const chat::sync::Bytes& message);

// Plays a well-behaved sync server over one connection until the client goes: syncs `server`,
// and answers a request for a document it has no change of with "doc-unavailable". With
// `busy_after_first`, it is busy that long after the client's first message: it reads and
// answers nothing, not even pings, before it takes that message in.
void serve(FakeSession& session, ServerDoc& server, std::chrono::milliseconds busy_after_first = {});

// Client options with short waits (reconnecting after 20 to 200 ms, time-outs of 1.5 s).
chat::sync::ServerSyncOptions quick_sync_options(const std::string& url, const std::string& document_id);

// Runs `step` until `done` holds or `timeout` passes; true when it held.
bool wait_until(const std::function<bool()>& done, const std::function<void()>& step = {},
                std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace sync_test
