#include "sync/repo_connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include <orvo_base/bounded_queue.h>
#include "sync/server_url.h"

namespace chat::sync {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

using Clock = std::chrono::steady_clock;

struct Outgoing {
    uint64_t generation = 0;
    Bytes bytes;
};

constexpr auto kFullQueueRetry = std::chrono::milliseconds(5);

// Ends of a connection that the server caused: what it sent was refused.
bool is_protocol_fault(const error_code& ec) {
    static const auto& websocket_errors = websocket::make_error_code(websocket::error::closed).category();
    return ec.category() == websocket_errors && ec != websocket::error::closed;
}

using PlainSocket = websocket::stream<beast::tcp_stream>;
using TlsSocket = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

}  // namespace

// Everything below runs on the connection's one network thread, except the queue ends the
// owner uses (poll_event, send, reconnect), which only touch the queues and post work.
struct RepoConnection::Impl {
    explicit Impl(RepoConnectionOptions o)
        : options(std::move(o)), inbound(options.queue_capacity), outbound(options.queue_capacity),
          faults(options.log ? options.log : stderr_sink("sync: " + options.url + ": ")),
          tls(ssl::context::tls_client), resolver(ctx), backoff_timer(ctx) {
        auto parsed = parse_server_url(options.url);
        if (parsed) url = std::move(parsed.value());
        else url_error = parsed.error();
        error_code ignored;
        if (options.ca_file.empty()) tls.set_default_verify_paths(ignored);
        else tls.load_verify_file(options.ca_file, ignored);  // unreadable: nothing is trusted
        tls.set_verify_mode(ssl::verify_peer);
        backoff = options.backoff_min;
    }

    void start() {
        asio::post(ctx, [this] { attempt(); });
        thread = std::thread([this] { ctx.run(); });
    }

    void stop() {
        inbound.abandon();
        outbound.abandon();
        ctx.stop();
        if (thread.joinable()) thread.join();
    }

    void log(const std::string& text) { faults.note(text); }

    bool deliver_now(const std::shared_ptr<ConnectionEvent>& event, bool& closed) {
        orvo_base::PushResult result = inbound.try_push(event);
        closed = result == orvo_base::PushResult::closed;
        if (result == orvo_base::PushResult::pushed && options.on_event) options.on_event();
        return result != orvo_base::PushResult::full;
    }

    void attempt() {
        if (!url_error.empty()) return session_ended(url_error, false);
        resolver.async_resolve(url.host, url.port, [this](error_code ec, tcp::resolver::results_type endpoints) {
            if (ec) return session_ended("cannot resolve " + url.host + ": " + ec.message(), false);
            if (url.tls) start_session<TlsSocket>(endpoints);
            else start_session<PlainSocket>(endpoints);
        });
    }

    template <class Socket>
    void start_session(const tcp::resolver::results_type& endpoints);

    // `healthy`: the connection did its job and did not end by a fault of the server's.
    void session_ended(const std::string& reason, bool healthy) {
        abort_current = nullptr;
        if (healthy) backoff = options.backoff_min;
        bool closed = false;
        deliver_now(std::make_shared<ConnectionEvent>(
                        ConnectionEvent{ConnectionEvent::Kind::disconnected, generation.load(), {}, reason, {}}),
                    closed);
        log(reason + "; trying again in " + std::to_string(backoff.count()) + " ms");
        backoff_timer.expires_after(backoff);
        backoff_timer.async_wait([this](error_code ec) {
            if (!ec) attempt();
        });
        backoff = std::min(backoff * 2, options.backoff_max);
    }

    RepoConnectionOptions options;
    ServerUrl url;
    std::string url_error;
    orvo_base::BoundedQueue<std::shared_ptr<ConnectionEvent>> inbound;
    orvo_base::BoundedQueue<Outgoing> outbound;
    std::atomic<uint64_t> generation{0};
    // The last connection the owner found healthy.
    std::atomic<uint64_t> healthy_generation{0};
    // Bytes of messages handed to the owner and not yet done with; shared with their holds.
    std::shared_ptr<std::atomic<size_t>> pending = std::make_shared<std::atomic<size_t>>(0);
    std::chrono::milliseconds backoff{0};
    FaultLog faults;
    // Ends the current connection for a fault of the server's.
    std::function<void(const std::string& reason)> abort_current;
    ssl::context tls;
    // Destroyed after the timers and the resolver (which only cancel) and before everything
    // above, which handlers that hold a session may still touch as they are destroyed.
    asio::io_context ctx;
    tcp::resolver resolver;
    asio::steady_timer backoff_timer;
    std::thread thread;
};

namespace {

template <class Socket>
class Session : public std::enable_shared_from_this<Session<Socket>> {
public:
    static constexpr bool kTls = std::is_same_v<Socket, TlsSocket>;

    explicit Session(RepoConnection::Impl& impl)
        : m_impl(impl), m_ws(make_socket(impl)), m_watchdog(impl.ctx), m_retry(impl.ctx), m_keepalive(impl.ctx) {}

    void start(const tcp::resolver::results_type& endpoints) {
        std::weak_ptr<Session> weak = this->shared_from_this();
        m_impl.abort_current = [weak](const std::string& reason) {
            if (auto self = weak.lock()) self->end(reason, true);
        };
        auto& socket = beast::get_lowest_layer(m_ws);
        socket.expires_after(m_impl.options.handshake_timeout);
        socket.async_connect(endpoints, [self = this->shared_from_this()](error_code ec, const tcp::endpoint&) {
            if (ec) return self->end("cannot connect: " + ec.message());
            if constexpr (kTls) self->tls_handshake();
            else self->ws_handshake();
        });
    }

private:
    static Socket make_socket(RepoConnection::Impl& impl) {
        if constexpr (kTls) return Socket(impl.ctx, impl.tls);
        else return Socket(impl.ctx);
    }

    void tls_handshake() {
        if constexpr (kTls) {
            const std::string& host = m_impl.url.host;
            if (!SSL_set_tlsext_host_name(m_ws.next_layer().native_handle(), host.c_str()))
                return end("cannot set the TLS server name");
            m_ws.next_layer().set_verify_callback(ssl::host_name_verification(host));
            m_ws.next_layer().async_handshake(ssl::stream_base::client, [self = this->shared_from_this()](error_code ec) {
                if (ec) return self->end("TLS handshake failed: " + ec.message());
                self->ws_handshake();
            });
        }
    }

    void ws_handshake() {
        beast::get_lowest_layer(m_ws).expires_never();
        const auto& options = m_impl.options;
        // No idle time-out of the stream's own: it cannot tell a busy server from a dead
        // connection. keep_alive() does that.
        m_ws.set_option(websocket::stream_base::timeout{options.handshake_timeout, websocket::stream_base::none(), false});
        watch_acknowledgements();
        m_ws.read_message_max(options.max_message_bytes);
        m_ws.binary(true);
        const ServerUrl& url = m_impl.url;
        std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
        m_ws.async_handshake(host + ":" + url.port, url.target, [self = this->shared_from_this()](error_code ec) {
            if (ec) return self->end("WebSocket handshake failed: " + ec.message());
            self->send_join();
        });
    }

    void send_join() {
        RepoMessage join;
        join.type = "join";
        join.sender_id = m_impl.options.peer_id;
        join.supported_protocol_versions = {std::string(kProtocolVersion)};
        join.is_ephemeral = true;
        m_write = encode_repo_message(join);
        m_ws.async_write(asio::buffer(m_write), [self = this->shared_from_this()](error_code ec, size_t) {
            if (ec) return self->end("cannot send join: " + ec.message());
            // The server must answer the join in time, even while it answers our pings.
            self->m_watchdog.expires_after(self->m_impl.options.handshake_timeout);
            self->m_watchdog.async_wait([weak = std::weak_ptr<Session>(self)](error_code wait_ec) {
                auto s = weak.lock();
                if (!wait_ec && s && !s->m_joined) s->end("no answer to join in time");
            });
            self->read();
        });
    }

    // Reads the next message into a buffer of its own, which the decoded message then keeps
    // (a large sync message is not copied). Waits while the owner has much to do.
    void read() {
        if (m_ended) return;
        if (*m_impl.pending > m_impl.options.max_pending_bytes) {
            m_retry.expires_after(kFullQueueRetry);
            m_retry.async_wait([self = this->shared_from_this()](error_code ec) {
                if (!ec) self->read();
            });
            return;
        }
        m_frame.clear();
        m_frame_buffer.emplace(m_frame);  // bounded by read_message_max
        m_ws.async_read(*m_frame_buffer, [self = this->shared_from_this()](error_code ec, size_t) { self->on_read(ec); });
    }

    void on_read(error_code ec) {
        if (m_ended) return;
        if (ec) {
            if (!m_write_error.empty()) return end(m_write_error);
            return end((m_joined ? "connection lost: " : "no answer to join: ") + ec.message(), is_protocol_fault(ec));
        }
        if (!m_ws.got_binary()) return end("the server sent a text frame", true);
        m_frame.resize(m_frame_buffer->size());
        m_frame_buffer.reset();
        auto decoded = decode_repo_message(std::move(m_frame));
        m_frame = Bytes();
        if (!decoded) return end("undecodable message (" + decoded.error() + ")", true);
        if (!m_joined) {
            if (decoded->type == "error") return end("the server refused to join: " + decoded->message);
            if (decoded->type != "peer") {
                m_impl.faults.report("before join", "ignored \"" + decoded->type.substr(0, 64) + "\" before the join was answered");
                return read();
            }
            if (!decoded->selected_protocol_version.empty() && decoded->selected_protocol_version != kProtocolVersion)
                return end("the server chose protocol version \"" + decoded->selected_protocol_version + "\"");
            m_joined = true;
            m_watchdog.cancel();
            m_generation = ++m_impl.generation;
            m_joined_at = Clock::now();
            pump();
            keep_alive();
            return deliver({ConnectionEvent::Kind::connected, m_generation, std::move(decoded.value()), {}, {}});
        }
        size_t bytes = decoded->data.size();
        *m_impl.pending += bytes;
        std::shared_ptr<void> hold(nullptr, [pending = m_impl.pending, bytes](void*) { *pending -= bytes; });
        deliver({ConnectionEvent::Kind::message, m_generation, std::move(decoded.value()), {}, std::move(hold)});
    }

    // Hands an event to the owner, waiting (on a timer, never blocking) while its queue is full;
    // reading goes on only once it is handed over.
    void deliver(ConnectionEvent event) { offer(std::make_shared<ConnectionEvent>(std::move(event))); }

    void offer(std::shared_ptr<ConnectionEvent> event) {
        if (m_ended) return;
        bool closed = false;
        if (m_impl.deliver_now(event, closed)) {
            if (!closed) read();
            return;
        }
        m_retry.expires_after(kFullQueueRetry);
        m_retry.async_wait([self = this->shared_from_this(), event](error_code ec) {
            if (!ec) self->offer(event);
        });
    }

    // Sends the owner's messages one at a time.
    void pump() {
        if (m_ended || m_writing) return;
        bool ended = false;
        std::weak_ptr<Session> weak = this->shared_from_this();
        RepoConnection::Impl* impl = &m_impl;
        auto item = m_impl.outbound.pop_or_wait(
            [weak, impl] {
                asio::post(impl->ctx, [weak] {
                    if (auto self = weak.lock()) self->pump();
                });
            },
            ended);
        if (!item || ended) return;
        if (item->generation != m_generation) return pump();
        m_writing = true;
        m_write = std::move(item->bytes);
        m_ws.async_write(asio::buffer(m_write), [self = this->shared_from_this()](error_code ec, size_t) {
            self->m_writing = false;
            if (ec) {
                self->m_write_error = "cannot send: " + ec.message();
                return self->close_socket();
            }
            self->pump();
        });
    }

    // The kernel fails the connection (and our pending read) once data we sent has gone
    // unacknowledged for the idle time-out: the far host or the path to it is gone. A server
    // program that is busy does not stop its host from acknowledging.
    void watch_acknowledgements() {
        unsigned int ms = static_cast<unsigned int>(m_impl.options.idle_timeout.count());
        int fd = beast::get_lowest_layer(m_ws).socket().native_handle();
        if (::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &ms, sizeof ms) != 0)
            m_impl.log("cannot set the TCP user time-out; a dead connection is noticed late");
    }

    // How long since the server last sent us anything (a message, a ping or a pong).
    std::chrono::milliseconds silent_for() {
        tcp_info info{};
        socklen_t size = sizeof info;
        int fd = beast::get_lowest_layer(m_ws).socket().native_handle();
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return std::chrono::milliseconds(0);
        return std::chrono::milliseconds(info.tcpi_last_data_recv);
    }

    // Pings the server now and then, so that there is always something for its host to
    // acknowledge, and gives up on a server that has stayed silent for too long.
    void keep_alive() {
        const auto& options = m_impl.options;
        m_keepalive.expires_after(std::min(options.idle_timeout, options.silence_timeout) / 2);
        m_keepalive.async_wait([weak = std::weak_ptr<Session>(this->shared_from_this())](error_code ec) {
            auto self = weak.lock();
            if (ec || !self || self->m_ended) return;
            auto silent = self->silent_for();
            if (silent >= self->m_impl.options.silence_timeout)
                return self->end("the server has sent nothing for " + std::to_string(silent.count() / 1000) + " s");
            if (!self->m_pinging) {
                self->m_pinging = true;
                self->m_ws.async_ping({}, [self](error_code) { self->m_pinging = false; });
            }
            self->keep_alive();
        });
    }

    void close_socket() {
        error_code ignored;
        beast::get_lowest_layer(m_ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(m_ws).close();
    }

    // `fault`: the server sent something we refuse.
    void end(const std::string& reason, bool fault = false) {
        if (m_ended) return;
        m_ended = true;
        m_watchdog.cancel();
        m_retry.cancel();
        m_keepalive.cancel();
        close_socket();
        bool proven = m_impl.healthy_generation == m_generation || Clock::now() - m_joined_at >= m_impl.options.healthy_after;
        m_impl.session_ended(reason, m_joined && !fault && proven);
    }

    RepoConnection::Impl& m_impl;
    Socket m_ws;
    Bytes m_frame;
    std::optional<asio::dynamic_vector_buffer<uint8_t, std::allocator<uint8_t>>> m_frame_buffer;
    Clock::time_point m_joined_at;
    Bytes m_write;
    std::string m_write_error;
    asio::steady_timer m_watchdog;
    asio::steady_timer m_retry;
    asio::steady_timer m_keepalive;
    uint64_t m_generation = 0;
    bool m_joined = false;
    bool m_writing = false;
    bool m_pinging = false;
    bool m_ended = false;
};

}  // namespace

template <class Socket>
void RepoConnection::Impl::start_session(const tcp::resolver::results_type& endpoints) {
    std::make_shared<Session<Socket>>(*this)->start(endpoints);
}

RepoConnection::RepoConnection(RepoConnectionOptions options) : m_impl(std::make_shared<Impl>(std::move(options))) {
    m_impl->start();
}

RepoConnection::~RepoConnection() { m_impl->stop(); }

std::optional<ConnectionEvent> RepoConnection::poll_event() {
    auto event = m_impl->inbound.try_pop();
    if (!event) return std::nullopt;
    return std::move(**event);
}

bool RepoConnection::send(uint64_t generation, const RepoMessage& message) {
    return m_impl->outbound.try_push(Outgoing{generation, encode_repo_message(message)}) == orvo_base::PushResult::pushed;
}

void RepoConnection::reconnect(std::string reason) {
    Impl* impl = m_impl.get();
    asio::post(impl->ctx, [impl, reason = std::move(reason)] {
        // A copy: ending the session clears the original.
        if (auto abort = impl->abort_current) abort("dropped the connection: " + reason);
    });
}

void RepoConnection::mark_healthy(uint64_t generation) { m_impl->healthy_generation = generation; }

size_t RepoConnection::pending_bytes() const { return *m_impl->pending; }

}  // namespace chat::sync
