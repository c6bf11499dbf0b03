/*
 * Converts tickets between text and EndpointAddr and validates ids and IP addresses. parse_ticket
 * first parses the JSON while tracking keys per open object, so duplicates are refused. It then
 * checks the root's members and hands each address entry to parse_transport_addr, which relies on
 * parse_ip_addr for Ip entries. to_ticket writes the JSON by hand so the member order stays fixed,
 * escaping strings through the JSON library and inserting Custom text as kept.
 */
#include "p2p/endpoint_addr.h"

#include <arpa/inet.h>

#include <charconv>
#include <set>
#include <nlohmann/json.hpp>

namespace p2p {

namespace {

using nlohmann::json;

Error bad_ticket(std::string message) { return Error{Errc::invalid_argument, "invalid ticket: " + message}; }

// nlohmann keeps the last of duplicate keys silently; a ticket with two ids must be refused instead.
Result<json> parse_without_duplicates(std::string_view text) {
    std::vector<std::set<std::string>> open_objects;
    bool duplicate = false;
    // Each object_start pushes a fresh key set, so duplicates are checked per object.
    // {"a":{"x":1},"b":{"x":2}} passes, while {"id":1,"id":2} fails. Returning true keeps every
    // value.
    auto callback = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start: open_objects.emplace_back(); break;
            case json::parse_event_t::object_end: open_objects.pop_back(); break;
            case json::parse_event_t::key:
                if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second)
                    duplicate = true;
                break;
            default: break;
        }
        return true;
    };
    // With exceptions disabled, malformed input gives a discarded value instead of throwing.
    json value = json::parse(text.begin(), text.end(), callback, false);
    if (value.is_discarded()) return bad_ticket("not JSON");
    if (duplicate) return bad_ticket("duplicate member");
    return value;
}

Result<TransportAddr> parse_transport_addr(const json& entry) {
    if (!entry.is_object() || entry.size() != 1) return bad_ticket("address must be an object with one tag");
    auto member = entry.begin();
    const std::string tag = member.key();
    const json& value = member.value();
    if (tag == "Ip") {
        if (!value.is_string()) return bad_ticket("Ip address must be text");
        auto ip = parse_ip_addr(value.get<std::string>());
        if (!ip) return bad_ticket(ip.error().message);
        return TransportAddr{ip.value()};
    }
    if (tag == "Relay") {
        if (!value.is_string() || value.get<std::string>().empty()) return bad_ticket("Relay address must be text");
        return TransportAddr{RelayAddr{value.get<std::string>()}};
    }
    // Any JSON value is accepted for Custom. It is stored as its compact dump, which to_ticket
    // writes back unquoted.
    if (tag == "Custom") return TransportAddr{CustomAddr{value.dump()}};
    return bad_ticket("unknown address kind `" + tag + "`");
}

}  // namespace

bool is_endpoint_id(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

Result<IpAddr> parse_ip_addr(std::string_view text) {
    std::string_view host;
    std::string_view port_text;
    if (!text.empty() && text.front() == '[') {
        auto close = text.find(']');
        // Requires "]:" right after the host, so "[::1]" and "[::1]x80" fail.
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return Error{Errc::invalid_argument, "bad address `" + std::string(text) + "`"};
        host = text.substr(1, close - 1);
        port_text = text.substr(close + 2);
        in6_addr v6{};
        if (inet_pton(AF_INET6, std::string(host).c_str(), &v6) != 1)
            return Error{Errc::invalid_argument, "bad IPv6 address `" + std::string(text) + "`"};
    } else {
        auto colon = text.rfind(':');
        if (colon == std::string_view::npos)
            return Error{Errc::invalid_argument, "address `" + std::string(text) + "` has no port"};
        host = text.substr(0, colon);
        port_text = text.substr(colon + 1);
        in_addr v4{};
        if (inet_pton(AF_INET, std::string(host).c_str(), &v4) != 1)
            return Error{Errc::invalid_argument, "bad IPv4 address `" + std::string(text) + "`"};
    }
    unsigned port = 0;
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // from_chars fails on empty text, so front() is reached only when at least one digit was
    // consumed.
    if (ec != std::errc() || end != port_text.data() + port_text.size() || port == 0 || port > 65535 ||
        port_text.front() == '+' || (port_text.size() > 1 && port_text.front() == '0'))
        return Error{Errc::invalid_argument, "bad port in `" + std::string(text) + "`"};
    return IpAddr{std::string(host), static_cast<std::uint16_t>(port)};
}

std::string format_ip_addr(const IpAddr& addr) {
    // Any colon in the host means IPv6, which gets brackets so the port's colon stays unambiguous.
    bool v6 = addr.host.find(':') != std::string::npos;
    return (v6 ? "[" + addr.host + "]" : addr.host) + ":" + std::to_string(addr.port);
}

bool is_loopback(const IpAddr& addr) {
    in_addr v4{};
    if (inet_pton(AF_INET, addr.host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, addr.host.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
        if (IN6_IS_ADDR_V4MAPPED(&v6)) return v6.s6_addr[12] == 127;
    }
    return false;
}

std::string to_ticket(const EndpointAddr& addr) {
    std::string out;
    out.reserve(128);
    out += "{\"id\":";
    out += json(addr.id).dump();
    out += ",\"addrs\":[";
    bool first = true;
    for (const auto& entry : addr.addrs) {
        if (!first) out += ',';
        first = false;
        if (auto* ip = std::get_if<IpAddr>(&entry)) out += "{\"Ip\":" + json(format_ip_addr(*ip)).dump() + "}";
        else if (auto* relay = std::get_if<RelayAddr>(&entry)) out += "{\"Relay\":" + json(relay->url).dump() + "}";
        else out += "{\"Custom\":" + std::get<CustomAddr>(entry).json + "}";
    }
    out += "]}";
    return out;
}

// Member names are checked before presence, so an extra member is reported even when id is
// missing. The lookups on the const root run only after contains has confirmed each key.
Result<EndpointAddr> parse_ticket(std::string_view text) {
    auto parsed = parse_without_duplicates(text);
    if (!parsed) return parsed.error();
    const json& root = parsed.value();
    if (!root.is_object()) return bad_ticket("not an object");
    for (auto member = root.begin(); member != root.end(); ++member)
        if (member.key() != "id" && member.key() != "addrs") return bad_ticket("unknown member `" + member.key() + "`");
    if (!root.contains("id")) return bad_ticket("missing field `id`");
    if (!root.contains("addrs")) return bad_ticket("missing field `addrs`");
    const json& id = root["id"];
    if (!id.is_string() || !is_endpoint_id(id.get<std::string>()))
        return bad_ticket("id must be 64 lower-case hexadecimal digits");
    const json& addrs = root["addrs"];
    if (!addrs.is_array()) return bad_ticket("addrs must be a list");
    EndpointAddr result{id.get<std::string>(), {}};
    // The first bad address fails the whole ticket; an empty address list is accepted.
    for (const auto& entry : addrs) {
        auto addr = parse_transport_addr(entry);
        if (!addr) return addr.error();
        result.addrs.push_back(std::move(addr.value()));
    }
    return result;
}

}  // namespace p2p
