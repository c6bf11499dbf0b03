#pragma once
// A QUIC endpoint with an Ed25519 identity (fresh per start, or from a kept seed). Its id is the
// public key; peers reach
// it by its ticket (see endpoint_addr.h), and every connection is mutually authenticated by raw
// public keys (TLS 1.3, RFC 7250): a dialled peer must present the key named in its ticket.
//
//   p2p::Runtime runtime;
//   auto endpoint = p2p::Endpoint::bind(runtime);           // ephemeral UDP port(s)
//   endpoint->accept("my-proto/1", [](p2p::Connection c) { ... });
//   endpoint->connect(p2p::parse_ticket(text).value(), "my-proto/1", [](auto result) { ... });
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "p2p/connection.h"
#include "p2p/endpoint_addr.h"
#include "p2p/result.h"

namespace p2p {

class Runtime;

namespace detail {
class EndpointImpl;
}

struct EndpointConfig {
    // Numeric addresses to bind (each on an ephemeral port). Empty: the addresses listed in the
    // environment variable ORVO_P2P_BIND (comma separated), else every IPv4 interface and, where
    // the machine has IPv6, every IPv6 interface.
    std::vector<std::string> bind_addrs;
    // The port to try first per bind address (as written in bind_addrs or ORVO_P2P_BIND); an
    // address without one, or whose port is taken, gets an ephemeral port.
    std::map<std::string, std::uint16_t> preferred_ports;
    // The 32-byte Ed25519 seed of the endpoint's key; empty: a random key. Keeping the seed and
    // the ports across restarts keeps the endpoint's ticket valid.
    std::vector<std::uint8_t> secret_key;
    std::chrono::milliseconds handshake_timeout{10000};
    std::chrono::milliseconds idle_timeout{30000};
    // How long a connect waits before also trying the ticket's next address.
    std::chrono::milliseconds dial_stagger{250};
};

class Endpoint {
public:
    // Makes the identity and binds the sockets; blocks until they are bound. A secret_key that is
    // neither empty nor 32 bytes is Errc::invalid_argument.
    static Result<std::shared_ptr<Endpoint>> bind(Runtime& runtime, EndpointConfig config = {});
    ~Endpoint();  // closes every connection and socket and waits until that is done
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    const std::string& id() const;
    // Our id and the addresses we are bound to that peers can use (loopback last).
    const EndpointAddr& addr() const;
    // The port each bind address got (keys as in EndpointConfig::preferred_ports).
    std::map<std::string, std::uint16_t> bound_ports() const;

    // Dials the Ip addresses of `peer` (staggered, first handshake wins) with ALPN = `protocol`.
    // Fails with Errc::auth_failed when the peer's key is not `peer.id`.
    void connect(const EndpointAddr& peer, const std::string& protocol, std::function<void(Result<Connection>)> done);
    // Accepts incoming connections for `protocol`; `handler` gets each authenticated connection.
    // Without any registered protocol, incoming handshakes are refused.
    void accept(const std::string& protocol, std::function<void(Connection)> handler);
    // Closes all connections and sockets; later calls fail with Errc::closed. Idempotent.
    void close();

    explicit Endpoint(std::shared_ptr<detail::EndpointImpl> impl);

private:
    std::shared_ptr<detail::EndpointImpl> m_impl;
};

// The addresses to bind when none are configured: ORVO_P2P_BIND, else the wildcard addresses.
std::vector<std::string> default_bind_addrs();

}  // namespace p2p
