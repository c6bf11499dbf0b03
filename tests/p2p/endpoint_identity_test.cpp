// An endpoint that keeps its key seed and ports across restarts keeps its ticket.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "p2p/endpoint.h"
#include "p2p/runtime.h"

namespace {

using namespace std::chrono_literals;

// RFC 8032, section 7.1, test 1.
constexpr const char* kSeedHex = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
// The id expected from kSeedHex: the tests compare the endpoint's id, as lower-case hex, with this
// string.
constexpr const char* kPublicHex = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

// Turns each pair of hex digits into one byte, so 64 digits give the 32 bytes of a seed. With an
// odd length the last digit is dropped, and a pair that is not hex makes std::stoi throw.
std::vector<std::uint8_t> bytes_of_hex(std::string_view hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// An empty seed leaves secret_key empty, which SeedGivesTheSameIdEveryTime shows yields a random
// id. Port 0 sets no preferred port.
p2p::EndpointConfig loopback(std::vector<std::uint8_t> seed = {}, std::uint16_t port = 0) {
    p2p::EndpointConfig config;
    config.bind_addrs = {"127.0.0.1"};
    config.secret_key = std::move(seed);
    if (port != 0) config.preferred_ports["127.0.0.1"] = port;
    return config;
}

// Turns the callback-based connect into a blocking call, throwing when no result comes within 20
// s.
p2p::Result<p2p::Connection> dial(p2p::Endpoint& from, const p2p::EndpointAddr& to) {
    std::promise<p2p::Result<p2p::Connection>> done;
    auto future = done.get_future();
    from.connect(to, "test/1", [&done](p2p::Result<p2p::Connection> r) { done.set_value(std::move(r)); });
    if (future.wait_for(20s) != std::future_status::ready) throw std::runtime_error("timed out");
    return future.get();
}

}  // namespace

// Two binds with the same seed in one runtime both give kPublicHex, while a bind with no seed
// gives another id.
TEST(EndpointIdentity, SeedGivesTheSameIdEveryTime) {
    p2p::Runtime runtime{1};
    auto first = p2p::Endpoint::bind(runtime, loopback(bytes_of_hex(kSeedHex)));
    ASSERT_TRUE(first.ok()) << first.error().message;
    EXPECT_EQ(first.value()->id(), kPublicHex);
    auto second = p2p::Endpoint::bind(runtime, loopback(bytes_of_hex(kSeedHex)));
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.value()->id(), kPublicHex);
    auto random = p2p::Endpoint::bind(runtime, loopback());
    ASSERT_TRUE(random.ok());
    EXPECT_NE(random.value()->id(), kPublicHex);
}

TEST(EndpointIdentity, SeedOfTheWrongSizeIsRefused) {
    p2p::Runtime runtime{1};
    // A seed one byte short or one byte over is refused, as are sizes 1 and 64, each with
    // invalid_argument.
    for (std::size_t size : {1u, 31u, 33u, 64u}) {
        auto endpoint = p2p::Endpoint::bind(runtime, loopback(std::vector<std::uint8_t>(size, 7)));
        ASSERT_FALSE(endpoint.ok()) << size;
        EXPECT_EQ(endpoint.error().code, p2p::Errc::invalid_argument) << size;
    }
}

// The remembered ticket is dialled after the restart, so the id, the IP address and the port must
// all come back unchanged.
TEST(EndpointIdentity, RestartWithSeedAndPortAnswersTheOldTicket) {
    p2p::Runtime runtime{2};
    auto seed = bytes_of_hex(kSeedHex);
    auto first = p2p::Endpoint::bind(runtime, loopback(seed)).value();
    p2p::EndpointAddr remembered = first->addr();
    std::uint16_t port = first->bound_ports().at("127.0.0.1");
    ASSERT_NE(port, 0);
    // The restart below asks for this same port, so the first endpoint is dropped before it.
    first.reset();

    auto restarted = p2p::Endpoint::bind(runtime, loopback(seed, port)).value();
    EXPECT_EQ(restarted->addr(), remembered);
    // The handler ignores the connection; only the dialler's result is checked.
    restarted->accept("test/1", [](p2p::Connection) {});
    auto client = p2p::Endpoint::bind(runtime, loopback()).value();
    auto conn = dial(*client, remembered);
    ASSERT_TRUE(conn.ok()) << conn.error().message;
    // The remote id shows the client reached the restarted endpoint under its old identity.
    EXPECT_EQ(conn.value().remote_id(), kPublicHex);
}

// A preferred port that is already taken does not make bind fail: the endpoint binds another
// non-zero port instead.
TEST(EndpointIdentity, TakenPreferredPortFallsBackToAnotherOne) {
    p2p::Runtime runtime{1};
    auto holder = p2p::Endpoint::bind(runtime, loopback()).value();
    std::uint16_t taken = holder->bound_ports().at("127.0.0.1");
    auto second = p2p::Endpoint::bind(runtime, loopback({}, taken));
    ASSERT_TRUE(second.ok()) << second.error().message;
    std::uint16_t got = second.value()->bound_ports().at("127.0.0.1");
    EXPECT_NE(got, 0);
    EXPECT_NE(got, taken);
}
