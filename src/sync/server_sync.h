#pragma once

// Keeps one document in sync with an automerge-repo sync server. The network runs on its own
// thread (RepoConnection); everything that touches the document happens in `poll`, which the
// document's owner calls from its update loop: it applies what arrived and sends what local
// edits need, never waiting. After every reconnection the exchange starts again from the heads
// both sides were known to share, so edits made while offline go out then.
//
//   ServerSync sync({.url = "ws://127.0.0.1:3030", .document_id = id});
//   each frame: if (sync.poll(store.document())) ... the document changed ...

#include <automerge/document.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "sync/repo_connection.h"
#include "sync/sync_link.h"

namespace chat::sync {

struct ServerSyncOptions {
    std::string url;
    // wss: trust these certificate authorities (PEM file) instead of the system's.
    std::string ca_file;
    std::string document_id;
    // Our peer id on the server; a random "orvo-..." one when empty.
    std::string peer_id;
    std::chrono::milliseconds backoff_min{200};
    std::chrono::milliseconds backoff_max{10000};
    // A connection on which the exchange reached the server's heads, or that lasted this long,
    // resets the backoff when it ends; any other doubles it.
    std::chrono::milliseconds healthy_after{30000};
    std::chrono::milliseconds handshake_timeout{10000};
    // See RepoConnectionOptions: a dead connection is noticed after idle_timeout, a live but
    // silent server is given up after silence_timeout.
    std::chrono::milliseconds idle_timeout{20000};
    std::chrono::milliseconds silence_timeout{std::chrono::minutes(10)};
    size_t max_message_bytes = kMaxEnvelopeBytes;
    // Presence messages from other clients are kept for take_ephemeral (within the limits
    // below) only when the owner asks for them; otherwise they are dropped as they arrive.
    bool keep_ephemeral = false;
    // Runs on the network thread whenever something arrived for `poll`.
    std::function<void()> wake;
    // Where lines go (from both threads); standard error when empty. Faults the server can
    // repeat (unknown messages and the like) are rate-limited.
    LogSink log;
};

// What a client keeping presence messages holds at most; the oldest go first. A single message
// larger than the whole budget is dropped.
inline constexpr size_t kMaxEphemeralKept = 256;
inline constexpr size_t kMaxEphemeralBytes = size_t{4} << 20;

// An ephemeral (presence) message another client sent about our document.
struct EphemeralMessage {
    std::string sender_id;
    std::string session_id;
    uint64_t count = 0;
    Bytes data;  // a CBOR value
};

struct ServerSyncStatus {
    bool connected = false;
    // The server has told us it has no copy of the document (and we have none either).
    bool unavailable = false;
    // Connected, and the server last said it holds exactly our heads.
    bool in_sync = false;
    std::string last_error;
};

class ServerSync {
public:
    explicit ServerSync(ServerSyncOptions options);
    ~ServerSync();
    ServerSync(const ServerSync&) = delete;
    ServerSync& operator=(const ServerSync&) = delete;

    // Applies received messages to `doc` and sends what is due. True when `doc` changed.
    bool poll(automerge::Document& doc);
    const ServerSyncStatus& status() const { return m_status; }

    // Presence messages received since the last call (older repeats already dropped); always
    // empty unless the options ask to keep them.
    std::vector<EphemeralMessage> take_ephemeral();
    // Bytes of data held for take_ephemeral.
    size_t ephemeral_bytes() const { return m_ephemeral_bytes; }

    const std::string& peer_id() const { return m_options.peer_id; }

private:
    void handle(automerge::Document& doc, RepoMessage message, bool& changed);
    void send_due(automerge::Document& doc);
    void send(const RepoMessage& message);
    void update_in_sync(const automerge::Document& doc);
    void keep_ephemeral(RepoMessage message);

    ServerSyncOptions m_options;
    std::unique_ptr<RepoConnection> m_connection;
    ServerSyncStatus m_status;
    uint64_t m_generation = 0;
    std::string m_server_id;
    SyncLink m_link;
    bool m_sent_first = false;
    std::map<std::pair<std::string, std::string>, uint64_t> m_ephemeral_seen;
    std::deque<EphemeralMessage> m_ephemeral_in;
    size_t m_ephemeral_bytes = 0;
    uint64_t m_healthy_generation = 0;
    FaultLog m_faults;
};

// "orvo-" and 16 random hex digits.
std::string random_peer_id(std::string_view prefix = "orvo-");

}  // namespace chat::sync
