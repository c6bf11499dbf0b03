/*
 * Runs a loopback WebSocket sync hub for tests on one background thread. An acceptor hands each
 * TCP connection to a Session, after a TLS handshake when a context is set. The Session reads
 * binary frames, decodes them as repo messages and passes them to Impl::on_message. Impl keeps one
 * automerge document per id, and each client keeps a SyncLink per document. After any applied sync
 * or request, spread walks every registered client and sends whatever its link still needs. While
 * the loop runs, documents and clients are touched only on the io thread, which with_document
 * reaches by posting work onto it.
 */
#include "hub_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>
#include <deque>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "sync/repo_message.h"
#include "sync/sync_link.h"

namespace sync_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using chat::sync::RepoMessage;

namespace {

constexpr const char* kServerId = "hub-server";

// What a session offers the hub: its peer id, its sync state per document, a way to send.
class HubClient {
public:
    virtual ~HubClient() = default;
    virtual void send(const RepoMessage& message) = 0;
    // Empty until the client's join arrives, then used as the target of every message the hub
    // sends it.
    std::string peer_id;
    // A link appears on the client's first sync or request for a document; spread skips documents
    // a client has no link for, so a join alone subscribes to nothing.
    std::map<std::string, chat::sync::SyncLink> links;  // by document id
};

}  // namespace

// Reached through a raw pointer by the acceptor, every Session and the public methods; connections
// is atomic because connections() reads it from the test's thread.
struct HubServer::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::optional<ssl::context> tls;
    std::thread thread;
    std::atomic<int> connections{0};
    std::map<std::string, automerge::Document> documents;
    std::set<HubClient*> clients;

    // Sends each client of `document_id` what its sync state says it still needs.
    void spread(const std::string& document_id) {
        // operator[] creates an empty document for an id seen for the first time.
        automerge::Document& doc = documents[document_id];
        for (HubClient* client : clients) {
            auto link = client->links.find(document_id);
            if (link == client->links.end()) continue;
            // next keeps yielding messages until the link has nothing more to send for the
            // document's current state. This includes the client whose message caused the change,
            // since it is in clients too.
            while (auto out = link->second.next(doc))
                client->send({.type = "sync", .sender_id = kServerId, .target_id = client->peer_id,
                              .document_id = document_id, .data = std::move(*out)});
        }
    }

    // A join is answered at once with a peer message. Sync and request data both go through the
    // client's link for that document and are then spread; every other type gets no reply.
    void on_message(HubClient& client, const RepoMessage& message) {
        if (message.type == "join") {
            client.peer_id = message.sender_id;
            RepoMessage peer{.type = "peer", .sender_id = kServerId, .target_id = message.sender_id};
            peer.is_ephemeral = false;
            peer.selected_protocol_version = "1";
            client.send(peer);
            return;
        }
        if (message.type != "sync" && message.type != "request") return;
        automerge::Document& doc = documents[message.document_id];
        chat::sync::SyncLink& link = client.links[message.document_id];
        bool changed = false;
        // Data the link cannot apply is dropped without a reply or a spread.
        if (!link.receive(doc, message.data, changed)) return;
        // If the document still has no heads after the request's data is applied, the hub holds no
        // change for it. It then answers doc-unavailable and forgets the client's link, so later
        // spreads skip that client; the empty document stays in the map.
        if (message.type == "request" && doc.heads().empty()) {
            client.send({.type = "doc-unavailable", .sender_id = kServerId, .target_id = client.peer_id,
                         .document_id = message.document_id});
            client.links.erase(message.document_id);
            return;
        }
        spread(message.document_id);
    }
};

namespace {

// Generic over the plain socket and the TLS stream so both take one WebSocket path. Every async
// handler holds a shared_ptr to the session, which keeps it alive until the handler completes.
template <class Stream>
class Session : public HubClient, public std::enable_shared_from_this<Session<Stream>> {
public:
    Session(HubServer::Impl* hub, Stream stream) : m_hub(hub), m_ws(std::move(stream)) {}

    // Must be called on a session owned by a shared_ptr. The session enters clients only after the
    // WebSocket handshake succeeds; on failure the last handler reference goes and the session is
    // freed.
    void accepted() {
        m_ws.binary(true);
        m_ws.async_accept([self = this->shared_from_this()](beast::error_code ec) {
            if (ec) return;
            // The raw pointer stays valid because the chain of read handlers holds the session
            // until an error calls gone.
            self->m_hub->clients.insert(self.get());
            self->read();
        });
    }

    // Frames are queued, and a write starts only when the queue was empty, because a WebSocket
    // stream allows one outstanding async_write; each finished write starts the next.
    void send(const RepoMessage& message) override {
        m_out.push_back(chat::sync::encode_repo_message(message));
        if (m_out.size() == 1) write_next();
    }

private:
    // The next read is started only after on_message returns, so one client's messages are handled
    // in order; frames that fail to decode are skipped without closing the connection.
    void read() {
        m_ws.async_read(m_buffer, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->gone();
            auto data = self->m_buffer.cdata();
            auto message = chat::sync::decode_repo_message({static_cast<const uint8_t*>(data.data()), data.size()});
            // Emptying the whole buffer makes each frame decode from a fresh start.
            self->m_buffer.consume(self->m_buffer.size());
            if (message) self->m_hub->on_message(*self, message.value());
            self->read();
        });
    }
    void write_next() {
        // push_back on a deque keeps references to existing elements valid, so frames queued
        // during the write do not move the one being sent.
        m_ws.async_write(asio::buffer(m_out.front()), [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->gone();
            self->m_out.pop_front();
            if (!self->m_out.empty()) self->write_next();
        });
    }
    // Called on a read or a write error: the session leaves spread's targets and its queued frames
    // are dropped. Erase and clear do nothing if it runs a second time.
    void gone() {
        m_hub->clients.erase(this);
        m_out.clear();
    }

    HubServer::Impl* m_hub;  // outlives every handler: the hub's context is destroyed last
    websocket::stream<Stream> m_ws;
    beast::flat_buffer m_buffer;
    std::deque<chat::sync::Bytes> m_out;
};

// Re-arms itself after every accepted socket, whatever the handshake's outcome, and stops for good
// on the first accept error. The count rises before the TLS handshake, so failed handshakes are
// counted.
void accept_next(HubServer::Impl* hub) {
    hub->acceptor.async_accept([hub](beast::error_code ec, tcp::socket socket) {
        if (ec) return;
        ++hub->connections;
        if (!hub->tls) {
            std::make_shared<Session<tcp::socket>>(hub, std::move(socket))->accepted();
        } else {
            // The TLS stream is held by shared_ptr so it lives until the handshake handler runs,
            // then it is moved into the Session.
            auto stream = std::make_shared<beast::ssl_stream<tcp::socket>>(std::move(socket), *hub->tls);
            stream->async_handshake(ssl::stream_base::server, [hub, stream](beast::error_code ec) {
                if (ec) return;
                std::make_shared<Session<beast::ssl_stream<tcp::socket>>>(hub, std::move(*stream))->accepted();
            });
        }
        accept_next(hub);
    });
}

}  // namespace

// Port 0 on loopback lets the OS pick a free port, which url() reads back. Certificate and key are
// loaded before listening, so a bad file makes the constructor throw before any thread starts.
HubServer::HubServer(std::optional<HubTls> tls) : m_impl(std::make_unique<Impl>()) {
    if (tls) {
        m_impl->tls.emplace(ssl::context::tls_server);
        m_impl->tls->use_certificate_chain_file(tls->certificate_chain_file);
        m_impl->tls->use_private_key_file(tls->private_key_file, ssl::context::pem);
    }
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    m_impl->acceptor.open(endpoint.protocol());
    m_impl->acceptor.bind(endpoint);
    m_impl->acceptor.listen();
    accept_next(m_impl.get());
    // The thread starts after accept_next has queued work; io.run would return at once with
    // nothing pending.
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->io.run(); });
}

// Stopping the loop ends io.run even with an accept pending, and joining before clearing means no
// handler runs while clients is changed.
HubServer::~HubServer() {
    m_impl->io.stop();
    m_impl->thread.join();
    m_impl->clients.clear();
    // Pending handlers (and the sessions they hold) go with the context, after this.
}

std::string HubServer::url() const {
    return std::string(m_impl->tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(m_impl->acceptor.local_endpoint().port());
}

// Blocks the caller until the posted lambda has run on the io thread, which is why capturing by
// reference is sound. Calling it from the io thread itself would wait forever.
void HubServer::with_document(const std::string& document_id, const std::function<void(automerge::Document&)>& visit) {
    std::promise<void> done;
    asio::post(m_impl->io, [&] {
        visit(m_impl->documents[document_id]);
        m_impl->spread(document_id);
        done.set_value();
    });
    done.get_future().wait();
}

int HubServer::connections() const { return m_impl->connections.load(); }

}  // namespace sync_test
