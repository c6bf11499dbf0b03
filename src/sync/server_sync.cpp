/*
 * Keeps one automerge document in step with a sync server. The constructor passes its options to a
 * RepoConnection, which does the network work. poll, run on the owner's thread, drains that
 * connection's events, feeds sync messages to the SyncLink, then sends what the link produces and
 * recomputes in_sync. m_generation names the latest connection that reached "connected", and only
 * its messages are handled. When a message will not apply, is too large, or the send queue is
 * full, the code asks for a reconnect and clears `connected` itself, so nothing more is handled or
 * sent until the next connected event. Presence messages can be kept in a bounded deque,
 * deduplicated by a counter per sender and session.
 */
#include "sync/server_sync.h"

#include <sys/random.h>

#include <orvo_base/hex.h>

namespace chat::sync {

namespace {

// The server kills itself on incoming messages over 100 MiB (its WebSocket library's default
// limit), so nothing that large is ever sent.
constexpr size_t kMaxOutgoingBytes = (size_t{100} << 20) - (size_t{64} << 10);
// Caps m_ephemeral_seen: a new sender and session pair arriving when it is full clears the whole
// map.
constexpr size_t kMaxEphemeralSenders = 4096;

}  // namespace

std::string random_peer_id(std::string_view prefix) {
    uint8_t bytes[8] = {};
    size_t filled = 0;
    // A short read is continued from where it stopped until all 8 bytes, that is 16 hex digits,
    // are filled.
    while (filled < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n > 0) filled += static_cast<size_t>(n);
    }
    std::string id(prefix);
    orvo_base::append_hex(id, bytes);
    return id;
}

ServerSync::ServerSync(ServerSyncOptions options)
    : m_options(std::move(options)),
      m_faults(m_options.log ? m_options.log : stderr_sink("sync: " + m_options.url + ": ")) {
    // Filled in before it is copied to the connection, so both use the same id.
    if (m_options.peer_id.empty()) m_options.peer_id = random_peer_id();
    RepoConnectionOptions connection;
    connection.url = m_options.url;
    connection.ca_file = m_options.ca_file;
    connection.peer_id = m_options.peer_id;
    connection.backoff_min = m_options.backoff_min;
    connection.backoff_max = m_options.backoff_max;
    connection.healthy_after = m_options.healthy_after;
    connection.handshake_timeout = m_options.handshake_timeout;
    connection.idle_timeout = m_options.idle_timeout;
    connection.silence_timeout = m_options.silence_timeout;
    // queue_capacity and max_pending_bytes are not set, so they keep RepoConnection's defaults.
    connection.max_message_bytes = m_options.max_message_bytes;
    connection.on_event = m_options.wake;
    connection.log = m_options.log;
    m_connection = std::make_unique<RepoConnection>(std::move(connection));
}

ServerSync::~ServerSync() = default;

bool ServerSync::poll(automerge::Document& doc) {
    bool changed = false;
    while (auto event = m_connection->poll_event()) {
        switch (event->kind) {
            case ConnectionEvent::Kind::connected:
                // A new connection resets the per-connection state: its generation, the server id
                // used as targetId, the link (so the exchange resumes from shared heads) and the
                // first-message flag.
                m_generation = event->generation;
                m_server_id = event->message.sender_id;
                m_status.connected = true;
                m_status.unavailable = false;
                m_status.last_error.clear();
                m_link.restart();
                m_sent_first = false;
                break;
            case ConnectionEvent::Kind::disconnected:
                // A late disconnect of an older connection does not clear `connected` for a newer
                // one, but its reason still goes to last_error.
                if (event->generation == m_generation) m_status.connected = false;
                m_status.last_error = event->reason;
                break;
            case ConnectionEvent::Kind::message:
                // After a local reconnect has cleared `connected`, the connection's remaining
                // queued messages are dropped here.
                if (event->generation == m_generation && m_status.connected)
                    handle(doc, std::move(event->message), changed);
                break;
        }
    }
    if (m_status.connected) send_due(doc);
    // Runs even when disconnected, so in_sync falls to false.
    update_in_sync(doc);
    return changed;
}

void ServerSync::handle(automerge::Document& doc, RepoMessage message, bool& changed) {
    const std::string& type = message.type;
    // Only these types must name our document; other types are not checked.
    bool about_document = type == "sync" || type == "request" || type == "doc-unavailable" || type == "ephemeral";
    if (about_document && message.document_id != m_options.document_id) {
        m_faults.report("other document", "dropped \"" + type + "\" about a document we do not sync (" +
                                              message.document_id.substr(0, 64) + ")");
        return;
    }
    if (type == "sync" || type == "request") {
        bool moved = false;
        automerge::Status st = m_link.receive(doc, message.data, moved);
        // Accumulates over every message of one poll.
        changed |= moved;
        if (!st) {
            // Counts as a server fault, so the next attempt waits longer.
            m_connection->reconnect("a sync message did not apply (" + st.error().message + ")");
            m_status.connected = false;
        }
        return;
    }
    if (type == "doc-unavailable") {
        m_status.unavailable = true;
        return;
    }
    if (type == "ephemeral") {
        if (m_options.keep_ephemeral) keep_ephemeral(std::move(message));
        return;
    }
    if (type == "error") {
        m_faults.report("error", "the server reports: " + message.message.substr(0, 512));
        return;
    }
    m_faults.report("unknown type", "dropped a message of unknown type \"" + type.substr(0, 64) + "\"");
}

void ServerSync::keep_ephemeral(RepoMessage message) {
    auto key = std::make_pair(message.sender_id, message.session_id);
    auto seen = m_ephemeral_seen.find(key);
    // A count equal to one already seen is a repeat, so only strictly newer counts pass. Oversized
    // messages are dropped after this check and do not update the counter.
    if (seen != m_ephemeral_seen.end() && seen->second >= message.count) return;
    if (message.data.size() > kMaxEphemeralBytes) return;
    if (seen == m_ephemeral_seen.end() && m_ephemeral_seen.size() >= kMaxEphemeralSenders) m_ephemeral_seen.clear();
    m_ephemeral_seen[key] = message.count;
    // The oldest messages are evicted until both the count and the byte budget have room. For
    // example, with 3.5 MiB held and 1 MiB arriving under a 4 MiB budget, eviction goes on until
    // at most 3 MiB is held.
    while (!m_ephemeral_in.empty() && (m_ephemeral_in.size() >= kMaxEphemeralKept ||
                                       m_ephemeral_bytes + message.data.size() > kMaxEphemeralBytes)) {
        m_ephemeral_bytes -= m_ephemeral_in.front().data.size();
        m_ephemeral_in.pop_front();
    }
    m_ephemeral_bytes += message.data.size();
    m_ephemeral_in.push_back({message.sender_id, message.session_id, message.count, std::move(message.data)});
}

void ServerSync::send_due(automerge::Document& doc) {
    // Stops when the link has nothing more or a send drops the connection.
    while (m_status.connected) {
        auto out = m_link.next(doc);
        if (!out) return;
        if (out->size() > kMaxOutgoingBytes) {
            m_faults.report("too large to send", "a sync message of " + std::to_string(out->size()) +
                                                     " bytes is more than the server takes; not sent");
            m_connection->reconnect("message too large to send");
            m_status.connected = false;
            return;
        }
        RepoMessage message;
        // A first message without any change of ours asks the server for its copy.
        message.type = !m_sent_first && doc.heads().empty() ? "request" : "sync";
        message.sender_id = m_options.peer_id;
        message.target_id = m_server_id;
        message.document_id = m_options.document_id;
        message.data = std::move(*out);
        m_sent_first = true;
        send(message);
    }
}

void ServerSync::send(const RepoMessage& message) {
    // A full queue means the exchange lost a message, so it must start over on a new connection.
    if (!m_connection->send(m_generation, message)) {
        m_connection->reconnect("our outgoing messages backed up");
        m_status.connected = false;
    }
}

void ServerSync::update_in_sync(const automerge::Document& doc) {
    m_status.in_sync = m_status.connected && m_link.in_sync(doc);
    // mark_healthy is called once per generation, the first time the exchange reaches the server's
    // heads.
    if (m_status.in_sync && m_healthy_generation != m_generation) {
        m_connection->mark_healthy(m_generation);
        m_healthy_generation = m_generation;
    }
}

// The seen counters are kept, so repeats arriving after a take are still dropped.
std::vector<EphemeralMessage> ServerSync::take_ephemeral() {
    std::vector<EphemeralMessage> taken(std::make_move_iterator(m_ephemeral_in.begin()),
                                        std::make_move_iterator(m_ephemeral_in.end()));
    m_ephemeral_in.clear();
    m_ephemeral_bytes = 0;
    return taken;
}

}  // namespace chat::sync
