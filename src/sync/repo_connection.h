#pragma once

// The network half of a sync server client: one WebSocket connection to an automerge-repo sync
// server, kept up on its own Asio thread. It connects, joins, answers pings, pings the server,
// notices a dead connection (the server's host stops acknowledging what we send) or a server
// that has stayed silent for very long, and reconnects after any failure. The wait before the
// next attempt doubles after every connection that did not prove healthy, so a server that keeps
// sending what we refuse is not hammered. Decoded messages reach the owner thread through a
// queue bounded in messages and bytes; the owner's messages go out through another. Nothing here
// touches a document.
//
//   RepoConnection connection(options);
//   while (auto event = connection.poll_event()) ...     // owner thread, never waits
//   connection.send(event->generation, message);         // tagged with the connection it is for

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sync/fault_log.h"
#include "sync/repo_message.h"

namespace chat::sync {

struct RepoConnectionOptions {
    std::string url;  // ws:// or wss://
    // wss: the certificate authorities (PEM file) to trust instead of the system's; empty: the
    // system's. The server's name or address is checked against its certificate either way.
    std::string ca_file;
    std::string peer_id;
    std::chrono::milliseconds backoff_min{200};
    std::chrono::milliseconds backoff_max{10000};
    // A connection proves healthy when the owner says so (mark_healthy) or when it lasted this
    // long; the one after a healthy connection that ended without a fault of the server's waits
    // only backoff_min.
    std::chrono::milliseconds healthy_after{30000};
    // From the start of a connection attempt to the server's "peer" answer.
    std::chrono::milliseconds handshake_timeout{10000};
    // A connection whose far end leaves what we sent unacknowledged (at the TCP level) for this
    // long is dead; we ping at half of it, so there is always something to acknowledge. A
    // server that is merely busy (a large document can keep it from answering anything for
    // minutes while its host still acknowledges) is waited for.
    std::chrono::milliseconds idle_timeout{20000};
    // But not for ever: a server that sends nothing at all, not even an answer to our pings,
    // for this long is given up.
    std::chrono::milliseconds silence_timeout{std::chrono::minutes(10)};
    size_t queue_capacity = 256;
    // Larger incoming messages end the connection (checked before they are read in).
    size_t max_message_bytes = kMaxEnvelopeBytes;
    // Reading waits while the messages handed to the owner and not yet done with (see
    // ConnectionEvent::hold) hold more than this.
    size_t max_pending_bytes = size_t{16} << 20;
    // Runs on the network thread after an event was queued (e.g. to wake the owner's loop).
    std::function<void()> on_event;
    // Where lines go (from the network thread); standard error when empty.
    LogSink log;
};

struct ConnectionEvent {
    enum class Kind { connected, message, disconnected };
    Kind kind = Kind::message;
    // Counts connections; messages of an older connection are stale.
    uint64_t generation = 0;
    // connected: the server's "peer" message; message: what arrived.
    RepoMessage message;
    // disconnected: why.
    std::string reason;
    // Counts the message's bytes as pending until the event is destroyed.
    std::shared_ptr<void> hold;
};

class RepoConnection {
public:
    explicit RepoConnection(RepoConnectionOptions options);
    // Stops the thread; the connection is dropped.
    ~RepoConnection();
    RepoConnection(const RepoConnection&) = delete;
    RepoConnection& operator=(const RepoConnection&) = delete;

    std::optional<ConnectionEvent> poll_event();
    // Queues `message` for the connection `generation`; dropped when that connection has ended.
    // False when the queue is full: the exchange lost a message and should start over (reconnect).
    bool send(uint64_t generation, const RepoMessage& message);
    // Drops the current connection for a fault of the server's (a new one follows after a
    // longer backoff).
    void reconnect(std::string reason);
    // The connection `generation` did its job (e.g. a sync exchange completed).
    void mark_healthy(uint64_t generation);
    // Bytes of received messages the owner has not yet done with.
    size_t pending_bytes() const;

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

}  // namespace chat::sync
