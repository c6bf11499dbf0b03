// Tickets: the JSON form of an endpoint's address, parsed strictly.
#include <gtest/gtest.h>

#include "p2p/endpoint_addr.h"

namespace {

// A valid id is exactly 64 lower-case hex digits, as EndpointIdIs64LowerCaseHexDigits below
// requires.
const std::string kId(64, 'a');

// One address of each kind, with an IPv6 address last, so the round trip also checks that order is
// kept and that the custom payload survives as raw JSON.
TEST(Ticket, RoundTripsEveryAddressKind) {
    p2p::EndpointAddr addr{kId,
                           {p2p::IpAddr{"192.168.1.5", 4433}, p2p::RelayAddr{"https://relay.example/"},
                            p2p::CustomAddr{"{\"x\":[1,2]}"}, p2p::IpAddr{"::1", 9}}};
    std::string text = p2p::to_ticket(addr);
    // IP entries are written as "host:port", with IPv6 hosts in brackets. The custom value appears
    // as a JSON object, not as a quoted string.
    EXPECT_EQ(text, "{\"id\":\"" + kId +
                        "\",\"addrs\":[{\"Ip\":\"192.168.1.5:4433\"},{\"Relay\":\"https://relay.example/\"},"
                        "{\"Custom\":{\"x\":[1,2]}},{\"Ip\":\"[::1]:9\"}]}");
    auto parsed = p2p::parse_ticket(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    // Equality with the original shows that no entry, kind or order was lost.
    EXPECT_EQ(parsed.value(), addr);
}

// The name becomes the test's suffix through the lambda given to INSTANTIATE_TEST_SUITE_P, so it
// may hold only characters that gtest accepts in test names.
struct BadTicket {
    const char* name;
    std::string text;
};

class BadTickets : public ::testing::TestWithParam<BadTicket> {};

// Every bad ticket must fail with invalid_argument and a non-empty message.
TEST_P(BadTickets, AreRefusedWithAnError) {
    auto parsed = p2p::parse_ticket(GetParam().text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().code, p2p::Errc::invalid_argument);
    EXPECT_FALSE(parsed.error().message.empty());
}

// Wraps address entries in a ticket whose id and layout are valid, so each case built with it
// fails only because of its address.
std::string ticket_with(const std::string& addrs) { return "{\"id\":\"" + kId + "\",\"addrs\":[" + addrs + "]}"; }

// The cases cover failures at each level: text that is not a JSON object, the id and addrs
// members, and then one address entry at a time. Duplicate and unknown members are refused rather
// than ignored. Ports 0 and 65536 lie just outside either end of the range that parses.
INSTANTIATE_TEST_SUITE_P(
    Table, BadTickets,
    ::testing::Values(
        BadTicket{"not_json", "sim://local"}, BadTicket{"empty", ""}, BadTicket{"array", "[]"},
        BadTicket{"missing_id", "{\"addrs\":[]}"}, BadTicket{"missing_addrs", "{\"id\":\"" + kId + "\"}"},
        BadTicket{"short_id", "{\"id\":\"abc\",\"addrs\":[]}"},
        BadTicket{"upper_case_id", "{\"id\":\"" + std::string(64, 'A') + "\",\"addrs\":[]}"},
        BadTicket{"numeric_id", "{\"id\":5,\"addrs\":[]}"},
        BadTicket{"duplicate_id", "{\"id\":\"" + kId + "\",\"id\":\"" + std::string(64, 'b') + "\",\"addrs\":[]}"},
        BadTicket{"unknown_member", "{\"id\":\"" + kId + "\",\"addrs\":[],\"extra\":1}"},
        BadTicket{"addrs_not_list", "{\"id\":\"" + kId + "\",\"addrs\":{}}"},
        BadTicket{"unknown_kind", ticket_with("{\"Tcp\":\"1.2.3.4:5\"}")},
        BadTicket{"two_tags", ticket_with("{\"Ip\":\"1.2.3.4:5\",\"Relay\":\"x\"}")},
        BadTicket{"ip_not_text", ticket_with("{\"Ip\":5}")},
        BadTicket{"ip_without_port", ticket_with("{\"Ip\":\"1.2.3.4\"}")},
        BadTicket{"ip_port_zero", ticket_with("{\"Ip\":\"1.2.3.4:0\"}")},
        BadTicket{"ip_port_too_big", ticket_with("{\"Ip\":\"1.2.3.4:65536\"}")},
        BadTicket{"ip_hostname", ticket_with("{\"Ip\":\"example.com:80\"}")},
        BadTicket{"ipv6_without_brackets", ticket_with("{\"Ip\":\"::1:80\"}")},
        BadTicket{"relay_empty", ticket_with("{\"Relay\":\"\"}")}),
    [](const auto& info) { return std::string(info.param.name); });

// IPv6 is taken only in brackets and stored without them; format_ip_addr puts the brackets back.
TEST(Ticket, IpAddressesParseAndClassify) {
    auto v4 = p2p::parse_ip_addr("127.0.0.1:80");
    ASSERT_TRUE(v4.ok());
    EXPECT_TRUE(p2p::is_loopback(v4.value()));
    auto v6 = p2p::parse_ip_addr("[2001:db8::1]:443");
    ASSERT_TRUE(v6.ok());
    EXPECT_EQ(v6.value().host, "2001:db8::1");
    EXPECT_FALSE(p2p::is_loopback(v6.value()));
    EXPECT_EQ(p2p::format_ip_addr(v6.value()), "[2001:db8::1]:443");
    EXPECT_TRUE(p2p::is_loopback(p2p::parse_ip_addr("[::1]:1").value()));
    EXPECT_FALSE(p2p::is_loopback(p2p::parse_ip_addr("10.0.0.1:1").value()));
}

// The length must be exactly 64 and every digit lower-case hex, so 63 digits, 65 digits, a 'g' or
// an 'F' each fail.
TEST(Ticket, EndpointIdIs64LowerCaseHexDigits) {
    EXPECT_TRUE(p2p::is_endpoint_id(std::string(64, '0')));
    EXPECT_FALSE(p2p::is_endpoint_id(std::string(63, '0')));
    EXPECT_FALSE(p2p::is_endpoint_id(std::string(65, '0')));
    EXPECT_FALSE(p2p::is_endpoint_id(std::string(63, '0') + "g"));
    EXPECT_FALSE(p2p::is_endpoint_id(std::string(63, '0') + "F"));
}

}  // namespace
