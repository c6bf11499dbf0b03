/*
 * Declares the endpoint's internal state. UdpSocket pairs one bound UDP socket with its configured
 * bind text, local address, a receive buffer and a slot for a datagram's sender. EndpointImpl owns
 * those sockets and routes datagrams to QuicConnection objects through the connection-id table. It
 * also keeps the registered protocol handlers, the live connections and the pending dial attempts.
 * Connections add and drop their ids through register_cid and unregister_cid, and they leave the
 * endpoint through forget once they terminate.
 */
#pragma once
// The endpoint's shared state on its strand: sockets, the connection-id routing table, the
// registered protocols and the live connections.
#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "asio_types.h"
#include "identity.h"
#include "p2p/endpoint.h"
#include "quic_connection.h"

namespace p2p::detail {

struct UdpSocket {
    explicit UdpSocket(asio::io_context& io) : socket(io) {}
    asio::ip::udp::socket socket;
    asio::ip::udp::endpoint local;
    std::string bind_text;  // the bind address as configured
    SockAddr local_addr;
    bool wildcard = false;
    bool loopback = false;
    // 64 KiB holds any UDP payload on either IP family.
    std::array<std::uint8_t, 65536> buffer{};
    asio::ip::udp::endpoint sender;
};

class EndpointImpl : public std::enable_shared_from_this<EndpointImpl> {
public:
    EndpointImpl(asio::io_context& io, std::shared_ptr<Identity> identity, EndpointConfig config);

    Status bind_sockets();
    void start();
    void connect(const EndpointAddr& peer, const std::string& protocol, std::function<void(Result<Connection>)> done);
    void accept(const std::string& protocol, std::function<void(Connection)> handler);
    void close();

    void register_cid(const ngtcp2_cid& cid, const std::shared_ptr<QuicConnection>& conn);
    void unregister_cid(const ngtcp2_cid& cid);
    void forget(const std::shared_ptr<QuicConnection>& conn);
    void send(UdpSocket& socket, const SockAddr& remote, const std::uint8_t* data, std::size_t size);

    asio::io_context& io;
    Strand strand;
    std::shared_ptr<Identity> identity;
    EndpointConfig config;
    EndpointAddr addr;
    std::vector<std::shared_ptr<UdpSocket>> sockets;
    bool closed = false;

private:
    void receive(const std::shared_ptr<UdpSocket>& socket);
    void on_datagram(const std::shared_ptr<UdpSocket>& socket, const SockAddr& remote, std::size_t size);
    void accept_new(const std::shared_ptr<UdpSocket>& socket, const SockAddr& remote, const std::uint8_t* data,
                    std::size_t size);
    void deliver(const std::shared_ptr<QuicConnection>& conn);
    std::vector<std::pair<std::shared_ptr<UdpSocket>, SockAddr>> dial_targets(const EndpointAddr& peer);

    // A server connection registers both its own id and the client's original destination id (see
    // QuicConnection::make_server), so packets sent to either one find the same connection.
    std::unordered_map<std::string, std::shared_ptr<QuicConnection>> m_by_cid;
    std::set<std::shared_ptr<QuicConnection>> m_connections;
    std::map<std::string, std::function<void(Connection)>> m_protocols;
    std::set<std::shared_ptr<struct DialAttempt>> m_dials;
    friend struct DialAttempt;
};

constexpr std::size_t kMaxConnections = 256;
// Length of every locally drawn connection id; QuicConnection fills both the client's first ids
// and the server's own id with this many random bytes.
constexpr std::size_t kCidLength = 18;
// With the AEADs QUIC uses no packet, stateless resets included, is shorter (RFC 9000, 10.3).
constexpr std::size_t kSmallestQuicPacket = 21;

}  // namespace p2p::detail
