#include "fake_repo_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <poll.h>

#include <mutex>
#include <thread>
#include <vector>

#include "sync/sync_link.h"

namespace sync_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using chat::sync::RepoMessage;

// Anything but a "join" as the first message gives false with no answer; the "peer" answer goes to
// the joining sender and selects protocol version "1".
bool FakeSession::accept_join(std::string* peer_id) {
    auto join = read();
    if (!join || join->type != "join") return false;
    if (peer_id) *peer_id = join->sender_id;
    RepoMessage peer;
    peer.type = "peer";
    peer.sender_id = "fake-server";
    peer.target_id = join->sender_id;
    peer.is_ephemeral = false;
    peer.selected_protocol_version = "1";
    return write(peer);
}

namespace {

class BeastSession : public FakeSession {
public:
    explicit BeastSession(tcp::socket socket) : m_ws(std::move(socket)) {}

    bool handshake() {
        beast::error_code ec;
        // Completes the server side of the WebSocket handshake; binary mode makes later writes
        // binary frames.
        m_ws.accept(ec);
        m_ws.binary(true);
        return !ec;
    }

    std::optional<RepoMessage> read(std::chrono::milliseconds timeout) override {
        // Blocking read bounded by a socket receive time-out.
        struct timeval tv {static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>((timeout.count() % 1000) * 1000)};
        ::setsockopt(m_ws.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        for (;;) {
            beast::flat_buffer buffer;
            beast::error_code ec;
            m_ws.read(buffer, ec);
            if (ec) return std::nullopt;
            auto data = buffer.cdata();
            auto decoded = chat::sync::decode_repo_message({static_cast<const uint8_t*>(data.data()), data.size()});
            // A frame that does not decode is skipped and the next one is read, each with the full
            // time-out again.
            if (decoded) return decoded.value();
        }
    }
    bool write(const RepoMessage& message) override { return write_binary(chat::sync::encode_repo_message(message)); }
    bool write_binary(const chat::sync::Bytes& bytes) override {
        beast::error_code ec;
        m_ws.binary(true);
        m_ws.write(asio::buffer(bytes), ec);
        return !ec;
    }
    bool write_text(const std::string& text) override {
        beast::error_code ec;
        m_ws.text(true);
        m_ws.write(asio::buffer(text), ec);
        // Text mode lasts for this one frame; later writes are binary again.
        m_ws.binary(true);
        return !ec;
    }
    bool stay_silent_until_closed(std::chrono::milliseconds limit) override {
        pollfd watched{m_ws.next_layer().native_handle(), POLLRDHUP, 0};
        // True only when the peer hung up within `limit`; nothing is read meanwhile.
        return ::poll(&watched, 1, static_cast<int>(limit.count())) == 1 && (watched.revents & (POLLRDHUP | POLLHUP));
    }
    // Ends a blocking read from another thread.
    void interrupt() { ::shutdown(m_ws.next_layer().native_handle(), SHUT_RDWR); }

private:
    websocket::stream<tcp::socket> m_ws;
};

}  // namespace

struct FakeRepoServer::Impl {
    asio::io_context ctx;
    tcp::acceptor acceptor{ctx};
    std::thread accept_thread;
    std::mutex mutex;
    std::vector<std::thread> sessions;
    // Each session is kept in `live` so the destructor can interrupt a blocked read; the mutex
    // guards both vectors between the accept thread and the destructor.
    std::vector<std::shared_ptr<BeastSession>> live;
    std::atomic<bool> stopping{false};
};

FakeRepoServer::FakeRepoServer(Script script) : m_impl(std::make_unique<Impl>()) {
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    m_impl->acceptor.open(endpoint.protocol());
    m_impl->acceptor.set_option(tcp::acceptor::reuse_address(true));
    m_impl->acceptor.bind(endpoint);
    m_impl->acceptor.listen();
    // The bind used port 0, so the system chose a free port; it is read back for url().
    m_port = m_impl->acceptor.local_endpoint().port();
    m_impl->accept_thread = std::thread([this, script] {
        int index = 0;
        for (;;) {
            beast::error_code ec;
            tcp::socket socket(m_impl->ctx);
            m_impl->acceptor.accept(socket, ec);
            // A connection accepted once stopping is set is dropped without starting a session.
            if (ec || m_impl->stopping) return;
            auto session = std::make_shared<BeastSession>(std::move(socket));
            int mine = index++;
            ++m_connections;
            std::lock_guard lock(m_impl->mutex);
            m_impl->live.push_back(session);
            m_impl->sessions.emplace_back([session, script, mine] {
                if (session->handshake()) script(*session, mine);
                // Shuts the socket down once the script returns, so the client sees the connection
                // end.
                session->interrupt();
            });
        }
    });
}

FakeRepoServer::~FakeRepoServer() {
    // The order matters: the blocking accept is broken and its thread joined before the vectors
    // are read under the lock; then each session is interrupted and its thread joined.
    m_impl->stopping = true;
    beast::error_code ec;
    m_impl->acceptor.cancel(ec);
    ::shutdown(m_impl->acceptor.native_handle(), SHUT_RDWR);
    m_impl->acceptor.close(ec);
    m_impl->accept_thread.join();
    std::lock_guard lock(m_impl->mutex);
    for (auto& session : m_impl->live) session->interrupt();
    for (auto& thread : m_impl->sessions) thread.join();
}

bool ServerDoc::has(const std::string& key) {
    std::lock_guard lock(mutex);
    return doc.get(automerge::kRoot, key).has_value();
}

void serve(FakeSession& session, ServerDoc& server, std::chrono::milliseconds busy_after_first) {
    std::string peer;
    if (!session.accept_join(&peer)) return;
    chat::sync::SyncLink link;
    bool first = true;
    while (auto m = session.read()) {
        // The sleep comes once, before the first message is handled, so nothing is read or
        // answered meanwhile.
        if (first) std::this_thread::sleep_for(busy_after_first);
        first = false;
        if (m->type != "sync" && m->type != "request") continue;
        std::lock_guard lock(server.mutex);
        // A request while the server's copy has no change gets "doc-unavailable" instead of a sync
        // answer.
        if (m->type == "request" && server.doc.heads().empty()) {
            session.write({.type = "doc-unavailable", .sender_id = "fake-server", .target_id = peer, .document_id = m->document_id});
            continue;
        }
        if (!answer_sync(session, peer, link, server, m->data)) return;
    }
}

bool answer_sync(FakeSession& session, const std::string& peer, chat::sync::SyncLink& link, ServerDoc& server,
                 const chat::sync::Bytes& message) {
    bool changed = false;
    // Merges the client's message into the server's copy, then sends every message `link` has
    // ready, until it has none.
    if (!link.receive(server.doc, message, changed)) return false;
    while (auto out = link.next(server.doc)) {
        RepoMessage reply{.type = "sync", .sender_id = "fake-server", .target_id = peer,
                          .document_id = server.document_id, .data = std::move(*out)};
        if (!session.write(reply)) return false;
    }
    return true;
}

chat::sync::ServerSyncOptions quick_sync_options(const std::string& url, const std::string& document_id) {
    using namespace std::chrono_literals;
    chat::sync::ServerSyncOptions options;
    options.url = url;
    options.document_id = document_id;
    options.backoff_min = 20ms;
    options.backoff_max = 200ms;
    options.handshake_timeout = 1500ms;
    options.idle_timeout = 1500ms;
    options.silence_timeout = 1500ms;
    return options;
}

// Checks once more after the deadline, after a last `step`.
bool wait_until(const std::function<bool()>& done, const std::function<void()>& step, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (step) step();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (step) step();
    return done();
}

}  // namespace sync_test
