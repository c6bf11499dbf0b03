/*
 * Implements the endpoint: one UDP socket per bind address, the advertised address list, routing
 * of incoming datagrams to QUIC connections by destination connection id, accepting new
 * connections for registered protocols, and staggered dials. The public Endpoint methods post
 * their work onto the impl's strand, and the receive loops are bound to it, so connect, accept,
 * close and each datagram run one at a time and m_by_cid, m_connections, m_dials and m_protocols
 * need no lock. bind_sockets must run before start, which arms one receive loop per socket. close
 * completes pending dials and closes every connection and socket; afterwards register_cid, accept
 * and new connects do nothing.
 */
#include "p2p/endpoint.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>

#include "endpoint_impl.h"
#include "p2p/runtime.h"

namespace p2p::detail {

namespace {

bool dialable_from(const UdpSocket& socket, const asio::ip::address& target) {
    if (socket.local.address().is_v4() != target.is_v4()) return false;
    if (target.is_unspecified() || target.is_multicast()) return false;
    if (target.is_v6() && (target.to_v6().is_v4_mapped() || target.to_v6().is_link_local())) return false;
    // A socket bound to loopback reaches only loopback, and one bound to a public address only
    // the outside; a wildcard socket reaches both.
    return socket.wildcard || socket.loopback == target.is_loopback();
}

// Copies the endpoint's raw sockaddr bytes and length into a SockAddr, the form used with recvfrom
// and handed to QUIC connections.
SockAddr to_sockaddr(const asio::ip::udp::endpoint& endpoint) {
    SockAddr addr;
    addr.size = static_cast<socklen_t>(endpoint.size());
    std::memcpy(&addr.storage, endpoint.data(), endpoint.size());
    return addr;
}

// Lists one address per up interface of one family, each paired with `port`, so a wildcard socket
// can be advertised. Link-local and IPv4-mapped IPv6 addresses are skipped, matching what
// dialable_from refuses. The list may repeat an address, and a getifaddrs failure gives an empty
// list.
std::vector<IpAddr> interface_addrs(bool v4, std::uint16_t port) {
    std::vector<IpAddr> result;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return result;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || !(entry->ifa_flags & IFF_UP)) continue;
        int family = entry->ifa_addr->sa_family;
        if (family != (v4 ? AF_INET : AF_INET6)) continue;
        asio::ip::address address;
        if (v4) {
            auto* sin = reinterpret_cast<sockaddr_in*>(entry->ifa_addr);
            // s_addr is in network byte order, and ntohl turns it into the host-order integer that
            // address_v4 takes.
            address = asio::ip::address_v4(ntohl(sin->sin_addr.s_addr));
        } else {
            auto* sin6 = reinterpret_cast<sockaddr_in6*>(entry->ifa_addr);
            asio::ip::address_v6::bytes_type bytes;
            std::memcpy(bytes.data(), &sin6->sin6_addr, 16);
            auto v6 = asio::ip::address_v6(bytes);
            if (v6.is_link_local() || v6.is_v4_mapped()) continue;
            address = v6;
        }
        result.push_back(IpAddr{address.to_string(), port});
    }
    freeifaddrs(list);
    return result;
}

}  // namespace

// One connect: the ticket's usable addresses dialled one after another, `stagger` apart or
// as soon as the previous one fails; the first completed handshake wins.
struct DialAttempt : std::enable_shared_from_this<DialAttempt> {
    // The timer runs on the endpoint's strand, so stagger callbacks are serialised with datagram
    // handling. Only a weak reference to the endpoint is held, so a pending dial does not keep the
    // endpoint alive.
    DialAttempt(const std::shared_ptr<EndpointImpl>& owner, Strand& strand) : endpoint(owner), timer(strand) {}

    std::weak_ptr<EndpointImpl> endpoint;
    EndpointAddr peer;
    std::string protocol;
    // Each usable ticket address, in ticket order, paired with the first local socket that can
    // reach it. `next` indexes the target to dial next, and `running` counts handshakes still in
    // flight.
    std::vector<std::pair<std::shared_ptr<UdpSocket>, SockAddr>> targets;
    std::size_t next = 0;
    std::size_t running = 0;
    // Every client connection started so far, so the losers can be closed once one handshake wins.
    std::vector<std::shared_ptr<QuicConnection>> attempts;
    asio::steady_timer timer;
    std::function<void(Result<Connection>)> done;
    bool finished = false;
    // The error reported if every address fails. See on_result for which error is kept.
    std::optional<Error> last_error;

    // Starts the next target's handshake and, if more targets remain, arms the stagger timer to
    // start another one. If a target's connection cannot even be created, the next target is tried
    // at once by recursion; when that was the last target and nothing is running, the dial
    // completes with that error. Does nothing once finished, once the endpoint is gone, or when
    // every target has been used.
    void start_next() {
        auto owner = endpoint.lock();
        if (finished || !owner || next >= targets.size()) return;
        auto [socket, remote] = targets[next++];
        auto conn = QuicConnection::make_client(owner, socket, remote, peer.id, protocol);
        if (!conn) {
            last_error = conn.error();
            if (running == 0 && next >= targets.size()) return complete(*last_error);
            return start_next();
        }
        ++running;
        attempts.push_back(conn.value());
        conn.value()->set_handshake_handler(
            [self = shared_from_this()](std::shared_ptr<QuicConnection> c, std::optional<Error> error) {
                self->on_result(std::move(c), std::move(error));
            });
        conn.value()->start();
        // Re-arming with expires_after cancels any wait still pending; the cancelled handler sees
        // an error code and does nothing, so at most one stagger wait is live.
        if (next < targets.size()) {
            timer.expires_after(owner->config.dial_stagger);
            timer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
                if (!ec) self->start_next();
            });
        }
    }

    // Handles one handshake's outcome. The first success closes every other attempt and completes
    // the dial. A failure records its error and starts the next target at once instead of waiting
    // out the stagger. If no targets are left and none are running, the dial completes with the
    // kept error. After completion, a late success is closed, because the winner has already been
    // delivered.
    void on_result(std::shared_ptr<QuicConnection> conn, std::optional<Error> error) {
        --running;
        if (finished) {
            if (!error) conn->close_with(Error{Errc::closed, "another address won"}, kCloseNormal);
            return;
        }
        if (!error) {
            for (auto& other : attempts)
                if (other != conn) other->close_with(Error{Errc::closed, "another address won"}, kCloseNormal);
            return complete(Connection(conn));
        }
        // The first error is kept, but auth_failed or refused replaces whatever came before. For
        // example, timeout then auth_failed reports auth_failed, while auth_failed then timeout
        // also reports auth_failed.
        if (!last_error || error->code == Errc::auth_failed || error->code == Errc::refused) last_error = error;
        if (next < targets.size()) {
            // Cancelling the timer stops it from starting a second extra target on top of the one
            // started here; start_next re-arms it if targets remain.
            timer.cancel();
            start_next();
        } else if (running == 0) {
            complete(*last_error);
        }
    }

    // Reports the result exactly once; later calls are ignored. The callback is moved out and a
    // strong self is taken before the erase from m_dials, because that set may hold the last owner
    // of this object.
    void complete(Result<Connection> result) {
        if (finished) return;
        finished = true;
        timer.cancel();
        attempts.clear();
        auto handler = std::move(done);
        done = nullptr;
        auto self = shared_from_this();
        if (auto owner = endpoint.lock()) owner->m_dials.erase(self);
        handler(std::move(result));
    }
};

// Each endpoint gets its own strand on the shared io_context.
EndpointImpl::EndpointImpl(asio::io_context& io_context, std::shared_ptr<Identity> id, EndpointConfig cfg)
    : io(io_context), strand(asio::make_strand(io_context)), identity(std::move(id)), config(std::move(cfg)) {}

// Opens one UDP socket per wanted address, trying the preferred port first and any free port
// second, then builds `addr` from the sockets' local addresses. Returns invalid_argument for a
// non-numeric address. Returns bind_failed when an address cannot be bound or when none was bound.
Status EndpointImpl::bind_sockets() {
    bool defaults = config.bind_addrs.empty();
    std::vector<std::string> wanted = defaults ? default_bind_addrs() : config.bind_addrs;
    // Records whether the default list came from the environment variable. Only the built-in
    // wildcard defaults may skip an IPv6 address that fails to bind; addresses from the config or
    // the environment must bind.
    bool from_environment = defaults && std::getenv("ORVO_P2P_BIND") && *std::getenv("ORVO_P2P_BIND");
    for (const auto& text : wanted) {
        boost::system::error_code ec;
        auto address = asio::ip::make_address(text, ec);
        if (ec) return Status::failure(Errc::invalid_argument, "bad bind address `" + text + "`");
        auto socket = std::make_shared<UdpSocket>(io);
        socket->bind_text = text;
        // Reopens the socket on every try, so a failed preferred-port bind leaves no half-set-up
        // socket behind. ec holds the result of the last step reached. v6_only keeps an IPv6
        // wildcard from also taking IPv4 traffic, which the separate IPv4 socket receives.
        auto open_and_bind = [&](std::uint16_t port) {
            if (socket->socket.is_open()) socket->socket.close(ec);
            ec.clear();
            socket->socket.open(address.is_v4() ? asio::ip::udp::v4() : asio::ip::udp::v6(), ec);
            if (!ec && address.is_v6()) socket->socket.set_option(asio::ip::v6_only(true), ec);
            if (!ec) socket->socket.bind(asio::ip::udp::endpoint(address, port), ec);
        };
        auto preferred = config.preferred_ports.find(text);
        // A preferred port of 0 counts as none. Example: with preferred port 4242 taken, the first
        // bind sets ec, and the second bind with port 0 gets an ephemeral port.
        bool tried_preferred = preferred != config.preferred_ports.end() && preferred->second != 0;
        if (tried_preferred) open_and_bind(preferred->second);
        if (!tried_preferred || ec) open_and_bind(0);  // taken (or none asked for): any port
        if (ec) {
            // A machine without IPv6 simply has no IPv6 socket.
            if (defaults && !from_environment && address.is_v6()) continue;
            return Status::failure(Errc::bind_failed, "cannot bind " + text + ": " + ec.message());
        }
        boost::system::error_code ignored;
        // Asks for 4 MiB kernel buffers as a best effort; a refused size is ignored.
        socket->socket.set_option(asio::socket_base::receive_buffer_size(4 << 20), ignored);
        socket->socket.set_option(asio::socket_base::send_buffer_size(4 << 20), ignored);
        // Reads the port actually assigned, which matters when port 0 was asked for.
        socket->local = socket->socket.local_endpoint();
        socket->local_addr = to_sockaddr(socket->local);
        socket->wildcard = address.is_unspecified();
        socket->loopback = address.is_loopback();
        sockets.push_back(std::move(socket));
    }
    if (sockets.empty()) return Status::failure(Errc::bind_failed, "no address could be bound");

    // Advertised addresses. A wildcard socket contributes every interface address of its family,
    // and a specific socket contributes its own address. Duplicates are dropped, and all loopback
    // entries go after the others.
    std::vector<IpAddr> outside;
    std::vector<IpAddr> loopback;
    for (const auto& socket : sockets) {
        std::uint16_t port = socket->local.port();
        std::vector<IpAddr> found = socket->wildcard ? interface_addrs(socket->local.address().is_v4(), port)
                                                     : std::vector<IpAddr>{{socket->local.address().to_string(), port}};
        for (auto& ip : found) {
            auto& list = is_loopback(ip) ? loopback : outside;
            if (std::find(list.begin(), list.end(), ip) == list.end()) list.push_back(ip);
        }
    }
    addr.id = identity->id();
    for (auto& ip : outside) addr.addrs.emplace_back(ip);
    for (auto& ip : loopback) addr.addrs.emplace_back(ip);
    return Status::success();
}

// Posted so that the first receive calls are made on the strand.
void EndpointImpl::start() {
    asio::post(strand, [self = shared_from_this()] {
        for (const auto& socket : self->sockets) self->receive(socket);
    });
}

// One read loop per socket. Each completion handles the datagram, drains up to 64 more with
// nonblocking recvfrom into the same buffer in the same turn, then re-arms. The loop stops on
// operation_aborted (socket closed) or once `closed` is set.
void EndpointImpl::receive(const std::shared_ptr<UdpSocket>& socket) {
    if (closed) return;
    socket->socket.async_receive_from(
        asio::buffer(socket->buffer), socket->sender,
        asio::bind_executor(strand, [self = shared_from_this(), socket](const boost::system::error_code& ec,
                                                                         std::size_t size) {
            if (ec == asio::error::operation_aborted || self->closed) return;
            if (!ec) {
                self->on_datagram(socket, to_sockaddr(socket->sender), size);
                // Take what else is already queued on the socket in the same turn.
                for (int i = 0; i < 64 && !self->closed; ++i) {
                    SockAddr from;
                    from.size = sizeof from.storage;
                    auto n = ::recvfrom(socket->socket.native_handle(), socket->buffer.data(), socket->buffer.size(),
                                        MSG_DONTWAIT, from.get(), &from.size);
                    // A negative result includes the queue being empty; any such error falls back
                    // to the asynchronous read.
                    if (n < 0) break;
                    self->on_datagram(socket, from, static_cast<std::size_t>(n));
                }
            }
            if (!self->closed) self->receive(socket);
        }));
}

// Routes a datagram to the connection that owns its destination connection id. An unknown id whose
// first byte has the long-header bit (0x80) set may start a new connection; anything else is
// dropped.
void EndpointImpl::on_datagram(const std::shared_ptr<UdpSocket>& socket, const SockAddr& remote, std::size_t size) {
    // Anyone can send us anything: what cannot be a QUIC packet never reaches the decoder
    // (which asserts on an empty buffer).
    if (size < kSmallestQuicPacket) return;
    const std::uint8_t* data = socket->buffer.data();
    ngtcp2_version_cid header{};
    // kCidLength tells the decoder how long a short-header destination id is, because such headers
    // do not carry that length.
    if (ngtcp2_pkt_decode_version_cid(&header, data, size, kCidLength) != 0) return;
    auto it = m_by_cid.find(std::string(reinterpret_cast<const char*>(header.dcid), header.dcidlen));
    if (it != m_by_cid.end()) {
        auto conn = it->second;  // keeps it alive if the packet ends it
        conn->on_packet(remote, data, size);
        return;
    }
    if (data[0] & 0x80) accept_new(socket, remote, data, size);
}

// Creates a server connection only when a protocol is registered, fewer than kMaxConnections are
// tracked, and ngtcp2_accept takes the packet. The offered ALPN list is the set of registered
// protocol names. The new connection is kept in m_connections and is fed this packet at once.
void EndpointImpl::accept_new(const std::shared_ptr<UdpSocket>& socket, const SockAddr& remote,
                              const std::uint8_t* data, std::size_t size) {
    if (m_protocols.empty() || m_connections.size() >= kMaxConnections) return;
    ngtcp2_pkt_hd header{};
    if (ngtcp2_accept(&header, data, size) != 0) return;
    std::vector<std::string> protocols;
    for (const auto& [name, handler] : m_protocols) protocols.push_back(name);
    auto conn = QuicConnection::make_server(shared_from_this(), socket, remote, header, protocols);
    if (!conn) {
        std::fprintf(stderr, "p2p: cannot accept: %s\n", conn.error().message.c_str());
        return;
    }
    m_connections.insert(conn.value());
    // The handler holds the endpoint weakly. A failed inbound handshake is reported to no one.
    conn.value()->set_handshake_handler(
        [weak = weak_from_this()](std::shared_ptr<QuicConnection> c, std::optional<Error> error) {
            auto self = weak.lock();
            if (!self || error) return;
            self->deliver(c);
        });
    conn.value()->on_packet(remote, data, size);
}

// Hands a finished handshake to the handler of its negotiated ALPN. If no handler matches, the
// connection is closed as refused.
void EndpointImpl::deliver(const std::shared_ptr<QuicConnection>& conn) {
    if (conn->is_closed()) return;
    auto it = m_protocols.find(conn->protocol());
    if (it == m_protocols.end()) return conn->close_with(Error{Errc::refused, "no such protocol"}, kCloseRefused);
    it->second(Connection(conn));
}

// Each IP address of the ticket becomes at most one target, on the first socket in bind order that
// dialable_from accepts. Addresses with a bad host or no suitable socket are dropped, so the
// result may be empty.
std::vector<std::pair<std::shared_ptr<UdpSocket>, SockAddr>> EndpointImpl::dial_targets(const EndpointAddr& peer) {
    std::vector<std::pair<std::shared_ptr<UdpSocket>, SockAddr>> targets;
    for (const auto& entry : peer.addrs) {
        auto* ip = std::get_if<IpAddr>(&entry);
        if (!ip) continue;  // relay and custom addresses are not dialled
        boost::system::error_code ec;
        auto address = asio::ip::make_address(ip->host, ec);
        if (ec) continue;
        for (const auto& socket : sockets) {
            if (!dialable_from(*socket, address)) continue;
            targets.emplace_back(socket, to_sockaddr(asio::ip::udp::endpoint(address, ip->port)));
            break;
        }
    }
    return targets;
}

// Runs on the strand. An ALPN name must be 1 to 255 bytes. A dial with no targets completes at
// once with unreachable and never enters m_dials; any other dial is kept alive by m_dials until it
// completes.
void EndpointImpl::connect(const EndpointAddr& peer, const std::string& protocol,
                           std::function<void(Result<Connection>)> done) {
    if (closed) return done(Error{Errc::closed, "endpoint closed"});
    if (!is_endpoint_id(peer.id)) return done(Error{Errc::invalid_argument, "bad endpoint id"});
    if (protocol.empty() || protocol.size() > 255) return done(Error{Errc::invalid_argument, "bad protocol name"});
    auto dial = std::make_shared<DialAttempt>(shared_from_this(), strand);
    dial->peer = peer;
    dial->protocol = protocol;
    dial->targets = dial_targets(peer);
    dial->done = std::move(done);
    if (dial->targets.empty()) return dial->complete(Error{Errc::unreachable, "no address of the ticket is reachable"});
    m_dials.insert(dial);
    dial->start_next();
}

// Registering the same protocol again replaces its handler.
void EndpointImpl::accept(const std::string& protocol, std::function<void(Connection)> handler) {
    if (closed) return;
    m_protocols[protocol] = std::move(handler);
}

// Order of teardown: pending dials complete with closed first, then tracked server connections
// close, then client connections, which are reachable only through the routing table. A set
// ensures each client connection is closed once even if it owns several ids. The loops iterate
// copies because closing erases from the originals; complete, for instance, erases from m_dials.
void EndpointImpl::close() {
    if (closed) return;
    closed = true;
    auto dials = m_dials;
    for (auto& dial : dials) dial->complete(Error{Errc::closed, "endpoint closed"});
    auto connections = m_connections;
    for (auto& conn : connections) conn->close_with(Error{Errc::closed, "endpoint closed"}, kCloseEndpointGone);
    // Client connections are only in the routing table.
    std::set<std::shared_ptr<QuicConnection>> routed;
    for (auto& [cid, conn] : m_by_cid) routed.insert(conn);
    for (auto& conn : routed) conn->close_with(Error{Errc::closed, "endpoint closed"}, kCloseEndpointGone);
    m_by_cid.clear();
    m_connections.clear();
    m_protocols.clear();
    for (auto& socket : sockets) {
        boost::system::error_code ignored;
        socket->socket.close(ignored);
    }
}

// Ignored after close, so a late registration cannot refill the cleared table.
void EndpointImpl::register_cid(const ngtcp2_cid& cid, const std::shared_ptr<QuicConnection>& conn) {
    if (closed) return;
    m_by_cid[std::string(reinterpret_cast<const char*>(cid.data), cid.datalen)] = conn;
}

void EndpointImpl::unregister_cid(const ngtcp2_cid& cid) {
    m_by_cid.erase(std::string(reinterpret_cast<const char*>(cid.data), cid.datalen));
}

// Drops every route to `conn`, which may own several ids; this scans the whole table.
void EndpointImpl::forget(const std::shared_ptr<QuicConnection>& conn) {
    m_connections.erase(conn);
    for (auto it = m_by_cid.begin(); it != m_by_cid.end();) {
        if (it->second == conn) it = m_by_cid.erase(it);
        else ++it;
    }
}

}  // namespace p2p::detail

namespace p2p {

std::vector<std::string> default_bind_addrs() {
    const char* env = std::getenv("ORVO_P2P_BIND");
    std::vector<std::string> result;
    if (env && *env) {
        std::string text(env);
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t comma = text.find(',', start);
            std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            item.erase(0, item.find_first_not_of(" \t"));
            // For an all-blank item the previous erase has already emptied it; npos + 1 wraps to 0
            // and this erase changes nothing.
            item.erase(item.find_last_not_of(" \t") + 1);
            if (!item.empty()) result.push_back(item);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        if (!result.empty()) return result;
    }
    return {"0.0.0.0", "::"};
}

// A bad seed or a bind error returns before any socket starts receiving. `addr` is fully built by
// bind_sockets before start arms the receive loops.
Result<std::shared_ptr<Endpoint>> Endpoint::bind(Runtime& runtime, EndpointConfig config) {
    auto identity = detail::Identity::make(config.secret_key);
    if (!identity) return identity.error();
    auto impl = std::make_shared<detail::EndpointImpl>(runtime.impl().io, identity.value(), std::move(config));
    auto status = impl->bind_sockets();
    if (!status) return *status.error;
    impl->start();
    return std::make_shared<Endpoint>(impl);
}

Endpoint::Endpoint(std::shared_ptr<detail::EndpointImpl> impl) : m_impl(std::move(impl)) {}

// Destroying the handle closes the endpoint, even while posted tasks still hold the impl.
Endpoint::~Endpoint() { close(); }

const std::string& Endpoint::id() const { return m_impl->addr.id; }
const EndpointAddr& Endpoint::addr() const { return m_impl->addr; }

std::map<std::string, std::uint16_t> Endpoint::bound_ports() const {
    std::map<std::string, std::uint16_t> ports;
    for (const auto& socket : m_impl->sockets) ports[socket->bind_text] = socket->local.port();
    return ports;
}

// Copies peer and protocol into the posted task, so the caller's objects may go away. asio::post
// never runs the task inline, so `done` is not called from inside connect.
void Endpoint::connect(const EndpointAddr& peer, const std::string& protocol,
                       std::function<void(Result<Connection>)> done) {
    detail::asio::post(m_impl->strand, [impl = m_impl, peer, protocol, done = std::move(done)]() mutable {
        impl->connect(peer, protocol, std::move(done));
    });
}

void Endpoint::accept(const std::string& protocol, std::function<void(Connection)> handler) {
    detail::asio::post(m_impl->strand, [impl = m_impl, protocol, handler = std::move(handler)]() mutable {
        impl->accept(protocol, std::move(handler));
    });
}

// On the strand itself it closes inline, because waiting there for a posted task would block the
// strand that must run it. Otherwise it posts the close and waits at most five seconds.
void Endpoint::close() {
    if (m_impl->strand.running_in_this_thread()) return m_impl->close();
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    detail::asio::post(m_impl->strand, [impl = m_impl, done] {
        impl->close();
        done->set_value();
    });
    // The runtime may already be stopping; never wait forever.
    finished.wait_for(std::chrono::seconds(5));
}

}  // namespace p2p
