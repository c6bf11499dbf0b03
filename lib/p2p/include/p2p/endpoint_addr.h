#pragma once
// An endpoint's address as peers see it: its id (Ed25519 public key, 64 lower-case hex digits)
// and the transport addresses it can be reached at. Its JSON text is the ticket:
//   {"id":"<64 hex>","addrs":[{"Ip":"127.0.0.1:4242"},{"Ip":"[::1]:4242"}]}
// Address kinds `Relay` and `Custom` are understood by the parser and kept on re-serialisation,
// but only `Ip` addresses are dialled.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "p2p/result.h"

namespace p2p {

struct IpAddr {
    std::string host;  // numeric IPv4 or IPv6 (no brackets)
    std::uint16_t port = 0;
    bool operator==(const IpAddr&) const = default;
};
struct RelayAddr {
    std::string url;
    bool operator==(const RelayAddr&) const = default;
};
struct CustomAddr {
    std::string json;  // the value as compact JSON text, kept verbatim
    bool operator==(const CustomAddr&) const = default;
};
using TransportAddr = std::variant<IpAddr, RelayAddr, CustomAddr>;

struct EndpointAddr {
    std::string id;
    std::vector<TransportAddr> addrs;
    bool operator==(const EndpointAddr&) const = default;
};

// True for exactly 64 lower-case hexadecimal digits.
bool is_endpoint_id(std::string_view text);

// "1.2.3.4:5" or "[::1]:5"; the host must be numeric and the port 1..65535.
Result<IpAddr> parse_ip_addr(std::string_view text);
std::string format_ip_addr(const IpAddr& addr);
bool is_loopback(const IpAddr& addr);

// The ticket text: compact JSON, members in the order id, addrs.
std::string to_ticket(const EndpointAddr& addr);

// Strict parse: an object with exactly `id` and `addrs`, no duplicates, a valid id, every address
// an object with a single known tag and a well-formed value. Anything else is an error.
Result<EndpointAddr> parse_ticket(std::string_view text);

}  // namespace p2p
