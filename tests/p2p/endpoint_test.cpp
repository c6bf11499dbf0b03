// Two endpoints on 127.0.0.1 in one process: handshakes, key pinning, streams, closing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "p2p/endpoint.h"
#include "p2p/runtime.h"

namespace {

using namespace std::chrono_literals;
// Upper bound for any single wait in this file; await throws when it runs out, which fails the
// test instead of hanging it.
constexpr auto kWait = 10s;

p2p::EndpointConfig loopback() {
    p2p::EndpointConfig config;
    config.bind_addrs = {"127.0.0.1"};
    return config;
}

// Waits at most kWait, then throws, so a callback that never fires turns into a test failure.
template <class T>
T await(std::future<T>& future) {
    if (future.wait_for(kWait) != std::future_status::ready) throw std::runtime_error("timed out");
    return future.get();
}

// Fixture whose two endpoints are bound anew for each test in one Runtime{2}. Each bind must
// succeed, because value() is taken at once.
struct Pair : ::testing::Test {
    p2p::Runtime runtime{2};
    std::shared_ptr<p2p::Endpoint> server = p2p::Endpoint::bind(runtime, loopback()).value();
    std::shared_ptr<p2p::Endpoint> client = p2p::Endpoint::bind(runtime, loopback()).value();

    // Dials from the client and blocks until the connect callback hands back the result.
    p2p::Result<p2p::Connection> dial(const p2p::EndpointAddr& addr, const std::string& protocol) {
        std::promise<p2p::Result<p2p::Connection>> done;
        auto future = done.get_future();
        client->connect(addr, protocol, [&done](p2p::Result<p2p::Connection> r) { done.set_value(std::move(r)); });
        return await(future);
    }
};

// Each side learns the other's id: the dialler sees the server's, and the accept handler sees the
// client's.
TEST_F(Pair, HandshakeAuthenticatesBothSides) {
    std::promise<p2p::Connection> accepted;
    auto accepted_future = accepted.get_future();
    server->accept("test/1", [&accepted](p2p::Connection c) { accepted.set_value(c); });
    auto conn = dial(server->addr(), "test/1");
    ASSERT_TRUE(conn.ok()) << conn.error().message;
    EXPECT_EQ(conn.value().remote_id(), server->id());
    EXPECT_EQ(conn.value().protocol(), "test/1");
    auto incoming = await(accepted_future);
    EXPECT_EQ(incoming.remote_id(), client->id());
}

// Writes and finishes 3 MiB, reads it back in a single read_exact call, and then expects a
// one-byte read to report end_of_stream.
TEST_F(Pair, StreamCarriesBytesInOrderAndEnds) {
    std::promise<p2p::Connection> accepted;
    auto accepted_future = accepted.get_future();
    server->accept("test/1", [&accepted](p2p::Connection c) { accepted.set_value(c); });
    auto conn = dial(server->addr(), "test/1");
    ASSERT_TRUE(conn.ok()) << conn.error().message;

    std::promise<p2p::Result<p2p::SendStream>> opened;
    auto opened_future = opened.get_future();
    conn.value().open_uni([&](p2p::Result<p2p::SendStream> s) { opened.set_value(std::move(s)); });
    auto stream = await(opened_future);
    ASSERT_TRUE(stream.ok());

    p2p::Bytes big(3 * 1024 * 1024);
    // The pattern i * 7, cut to a byte, varies from byte to byte, so bytes landing out of place
    // fail the compare where an all-zero buffer would not.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
    // write takes a shared pointer to const bytes, so the caller does not manage the buffer's
    // lifetime during the write.
    auto shared = std::make_shared<const p2p::Bytes>(big);
    std::promise<p2p::Status> written;
    auto written_future = written.get_future();
    stream.value().write(shared, [&](p2p::Status s) { written.set_value(s); });
    std::promise<p2p::Status> finished;
    auto finished_future = finished.get_future();
    // finish is called without waiting for the write to complete. Both results are checked only
    // after the reader has taken all the data.
    stream.value().finish([&](p2p::Status s) { finished.set_value(s); });

    auto incoming = await(accepted_future);
    std::promise<p2p::Result<p2p::RecvStream>> got;
    auto got_future = got.get_future();
    incoming.accept_uni([&](p2p::Result<p2p::RecvStream> s) { got.set_value(std::move(s)); });
    auto recv = await(got_future);
    ASSERT_TRUE(recv.ok());

    std::promise<p2p::Result<p2p::Bytes>> read;
    auto read_future = read.get_future();
    recv.value().read_exact(big.size(), [&](p2p::Result<p2p::Bytes> b) { read.set_value(std::move(b)); });
    auto bytes = await(read_future);
    ASSERT_TRUE(bytes.ok()) << bytes.error().message;
    EXPECT_TRUE(bytes.value() == big);
    // Write and finish are checked only after the read, since completing the write can wait for
    // the reader (see WriteCompletesOnlyAsTheReaderConsumes).
    EXPECT_TRUE(await(written_future).ok());
    EXPECT_TRUE(await(finished_future).ok());

    std::promise<p2p::Result<p2p::Bytes>> end;
    auto end_future = end.get_future();
    recv.value().read_exact(1, [&](p2p::Result<p2p::Bytes> b) { end.set_value(std::move(b)); });
    auto after = await(end_future);
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.error().code, p2p::Errc::end_of_stream);
}

// Relay and custom entries are put in front of the IP entry and passed through a ticket round
// trip. The dial must still reach the server by skipping them.
TEST_F(Pair, RelayAndCustomAddressesAreSkippedWhenDialling) {
    server->accept("test/1", [](p2p::Connection) {});
    p2p::EndpointAddr addr = server->addr();
    addr.addrs.insert(addr.addrs.begin(), p2p::TransportAddr{p2p::CustomAddr{"{\"x\":1}"}});
    addr.addrs.insert(addr.addrs.begin(), p2p::TransportAddr{p2p::RelayAddr{"https://relay.example/"}});
    auto parsed = p2p::parse_ticket(p2p::to_ticket(addr));
    ASSERT_TRUE(parsed.ok());
    auto conn = dial(parsed.value(), "test/1");
    ASSERT_TRUE(conn.ok()) << conn.error().message;
    EXPECT_EQ(conn.value().remote_id(), server->id());
}

// The address is right but the key is not, so the handshake must fail with auth_failed instead of
// connecting.
TEST_F(Pair, WrongKeyInTicketIsRefused) {
    server->accept("test/1", [](p2p::Connection) {});
    p2p::EndpointAddr forged = server->addr();
    forged.id = client->id();  // someone else's key at the server's address
    auto conn = dial(forged, "test/1");
    ASSERT_FALSE(conn.ok());
    EXPECT_EQ(conn.error().code, p2p::Errc::auth_failed);
}

// Accepts one connection and hands out its first stream.
struct Accepted {
    std::promise<p2p::Connection> connection;
    // The future is taken when the struct is built, so the accept handler only has to set the
    // promise.
    std::future<p2p::Connection> future = connection.get_future();
};

// Blocks until the next incoming one-way stream, or an error, arrives on conn.
p2p::Result<p2p::RecvStream> accept_stream(p2p::Connection& conn) {
    std::promise<p2p::Result<p2p::RecvStream>> got;
    auto future = got.get_future();
    conn.accept_uni([&](p2p::Result<p2p::RecvStream> s) { got.set_value(std::move(s)); });
    return await(future);
}

// Blocks for a read of exactly count bytes; end of stream comes back as an error.
p2p::Result<p2p::Bytes> read(p2p::RecvStream& stream, std::size_t count) {
    std::promise<p2p::Result<p2p::Bytes>> got;
    auto future = got.get_future();
    stream.read_exact(count, [&](p2p::Result<p2p::Bytes> b) { got.set_value(std::move(b)); });
    return await(future);
}

// Blocks until a one-way stream opens on conn or opening fails.
p2p::Result<p2p::SendStream> open_stream(p2p::Connection& conn) {
    std::promise<p2p::Result<p2p::SendStream>> got;
    auto future = got.get_future();
    conn.open_uni([&](p2p::Result<p2p::SendStream> s) { got.set_value(std::move(s)); });
    return await(future);
}

// Blocks until finish reports its status.
p2p::Status finish(p2p::SendStream& stream) {
    std::promise<p2p::Status> done;
    auto future = done.get_future();
    stream.finish([&](p2p::Status s) { done.set_value(s); });
    return await(future);
}

// The client writes 500000 bytes, finishes and closes. The server waits until it sees the close,
// and only then accepts the stream and reads it.
TEST_F(Pair, BytesThatArrivedStayReadableAfterThePeerCloses) {
    Accepted accepted;
    server->accept("test/1", [&](p2p::Connection c) { accepted.connection.set_value(c); });
    auto conn = dial(server->addr(), "test/1");
    ASSERT_TRUE(conn.ok());
    auto stream = open_stream(conn.value());
    ASSERT_TRUE(stream.ok());
    p2p::Bytes data(500000, 0x5A);
    stream.value().write(std::make_shared<const p2p::Bytes>(data), [](p2p::Status) {});
    ASSERT_TRUE(finish(stream.value()).ok());  // every byte acknowledged by the server's QUIC layer
    conn.value().close();

    auto incoming = await(accepted.future);
    std::promise<p2p::Error> closed;
    auto closed_future = closed.get_future();
    incoming.on_closed([&](p2p::Error e) { closed.set_value(e); });
    // Waiting for on_closed before accepting the stream is the point of the test: the stream and
    // its bytes are taken from a connection that is already closed.
    ASSERT_EQ(closed_future.wait_for(kWait), std::future_status::ready);
    auto recv = accept_stream(incoming);
    ASSERT_TRUE(recv.ok()) << recv.error().message;
    auto bytes = read(recv.value(), data.size());
    ASSERT_TRUE(bytes.ok()) << bytes.error().message;
    EXPECT_TRUE(bytes.value() == data);
    // Once all the data is read the stream has ended, so a further byte cannot be read.
    EXPECT_FALSE(read(recv.value(), 1).ok());
}

// Writes 24 MiB while the reader pulls 1 MiB at a time, and records how much had been read when
// the write completed.
TEST_F(Pair, WriteCompletesOnlyAsTheReaderConsumes) {
    Accepted accepted;
    server->accept("test/1", [&](p2p::Connection c) { accepted.connection.set_value(c); });
    auto conn = dial(server->addr(), "test/1");
    ASSERT_TRUE(conn.ok());
    auto stream = open_stream(conn.value());
    ASSERT_TRUE(stream.ok());
    constexpr std::size_t kChunk = 1 << 20;
    constexpr std::size_t kTotal = 24 * kChunk;
    std::atomic<std::size_t> consumed{0};
    std::promise<std::size_t> consumed_at_completion;
    auto completion = consumed_at_completion.get_future();
    // The completion callback reads the counter, so it captures how far the reader had got at that
    // moment.
    stream.value().write(std::make_shared<const p2p::Bytes>(kTotal, 1),
                         [&](p2p::Status) { consumed_at_completion.set_value(consumed.load()); });
    auto incoming = await(accepted.future);
    auto recv = accept_stream(incoming);
    ASSERT_TRUE(recv.ok());
    // Each pass reads one chunk, 24 passes in all, so the loop ends with kTotal bytes read.
    for (std::size_t done = 0; done < kTotal; done += kChunk) {
        ASSERT_TRUE(read(recv.value(), kChunk).ok());
        consumed += kChunk;
    }
    // Flow control lets at most one stream window (16 MiB once fully grown) run ahead of the
    // reader; the counter may lag the transport by the chunk being read.
    EXPECT_GE(await(completion), kTotal - 16 * kChunk - 2 * kChunk);
}

// Closing the client with kCloseRefused wakes the server's pending accept_uni with Errc::refused,
// and after the close the client can no longer open streams.
TEST_F(Pair, ClosingOneSideEndsPendingOperationsOnTheOther) {
    Accepted accepted;
    server->accept("test/1", [&](p2p::Connection c) { accepted.connection.set_value(c); });
    auto conn = dial(server->addr(), "test/1");
    ASSERT_TRUE(conn.ok());
    auto incoming = await(accepted.future);
    std::promise<p2p::Result<p2p::RecvStream>> pending;
    auto pending_future = pending.get_future();
    incoming.accept_uni([&](p2p::Result<p2p::RecvStream> s) { pending.set_value(std::move(s)); });
    // The close code chosen here decides the error code that the other side receives.
    conn.value().close(p2p::kCloseRefused, "go away");
    auto result = await(pending_future);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, p2p::Errc::refused);
    auto after = open_stream(conn.value());
    EXPECT_FALSE(after.ok());
}

// After server->close(), the client's connection reports its close within kWait, and a new connect
// from the closed server fails with Errc::closed.
TEST_F(Pair, ClosingTheEndpointFailsItsConnections) {
    Accepted accepted;
    server->accept("test/1", [&](p2p::Connection c) { accepted.connection.set_value(c); });
    auto conn = dial(server->addr(), "test/1");
    ASSERT_TRUE(conn.ok());
    std::promise<p2p::Error> closed;
    auto closed_future = closed.get_future();
    conn.value().on_closed([&](p2p::Error e) { closed.set_value(e); });
    server->close();
    ASSERT_EQ(closed_future.wait_for(kWait), std::future_status::ready);
    std::promise<p2p::Result<p2p::Connection>> done;
    auto future = done.get_future();
    server->connect(client->addr(), "test/1", [&](p2p::Result<p2p::Connection> r) { done.set_value(std::move(r)); });
    auto after = await(future);
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.error().code, p2p::Errc::closed);
}

TEST(Endpoint, IdleConnectionTimesOut) {
    p2p::Runtime runtime{1};
    auto config = loopback();
    // Both endpoints share this config, so the 300 ms idle timeout applies on both sides, and with
    // no traffic the close must be a timeout.
    config.idle_timeout = std::chrono::milliseconds(300);
    auto server = p2p::Endpoint::bind(runtime, config).value();
    auto client = p2p::Endpoint::bind(runtime, config).value();
    server->accept("test/1", [](p2p::Connection) {});
    std::promise<p2p::Result<p2p::Connection>> done;
    auto future = done.get_future();
    client->connect(server->addr(), "test/1", [&](p2p::Result<p2p::Connection> r) { done.set_value(std::move(r)); });
    auto conn = await(future);
    ASSERT_TRUE(conn.ok());
    std::promise<p2p::Error> closed;
    auto closed_future = closed.get_future();
    conn.value().on_closed([&](p2p::Error e) { closed.set_value(e); });
    ASSERT_EQ(closed_future.wait_for(kWait), std::future_status::ready);
    EXPECT_EQ(closed_future.get().code, p2p::Errc::timeout);
}

TEST(Endpoint, SilentAddressFailsTheHandshakeInTime) {
    p2p::Runtime runtime{1};
    auto config = loopback();
    config.handshake_timeout = std::chrono::milliseconds(500);
    auto client = p2p::Endpoint::bind(runtime, config).value();
    p2p::EndpointAddr nobody{std::string(64, 'c'), {p2p::IpAddr{"127.0.0.1", 9}}};
    std::promise<p2p::Result<p2p::Connection>> done;
    auto future = done.get_future();
    client->connect(nobody, "test/1", [&](p2p::Result<p2p::Connection> r) { done.set_value(std::move(r)); });
    auto conn = await(future);
    EXPECT_FALSE(conn.ok());
}

TEST(Endpoint, NeverDialsAddressesItsSocketsCannotReach) {
    p2p::Runtime runtime{1};
    auto client = p2p::Endpoint::bind(runtime, loopback()).value();
    // Bound to 127.0.0.1 only: public, IPv6 and relay addresses are all out of reach.
    p2p::EndpointAddr far{std::string(64, 'd'),
                          {p2p::IpAddr{"192.0.2.1", 4433}, p2p::IpAddr{"2001:db8::1", 4433},
                           p2p::RelayAddr{"https://relay.example/"}}};
    std::promise<p2p::Result<p2p::Connection>> done;
    auto future = done.get_future();
    client->connect(far, "test/1", [&](p2p::Result<p2p::Connection> r) { done.set_value(std::move(r)); });
    auto conn = await(future);
    ASSERT_FALSE(conn.ok());
    EXPECT_EQ(conn.error().code, p2p::Errc::unreachable);
}

TEST(Endpoint, BindsWhereTheEnvironmentSays) {
    // This variable sets where Endpoint::bind binds when no config is given. setenv overwrites any
    // earlier value, and the value stays set for later tests in the same process.
    setenv("ORVO_P2P_BIND", "127.0.0.1", 1);
    EXPECT_EQ(p2p::default_bind_addrs(), std::vector<std::string>{"127.0.0.1"});
    p2p::Runtime runtime{1};
    auto endpoint = p2p::Endpoint::bind(runtime);
    ASSERT_TRUE(endpoint.ok()) << endpoint.error().message;
    const auto& addr = endpoint.value()->addr();
    EXPECT_TRUE(p2p::is_endpoint_id(addr.id));
    ASSERT_EQ(addr.addrs.size(), 1u);
    EXPECT_EQ(std::get<p2p::IpAddr>(addr.addrs[0]).host, "127.0.0.1");
    // Two binds without a seed get different ids.
    auto again = p2p::Endpoint::bind(runtime);
    ASSERT_TRUE(again.ok());
    EXPECT_NE(again.value()->id(), endpoint.value()->id()) << "every start has a fresh identity";
}

// The server handles only "test/1", so a dial for any other protocol fails.
TEST_F(Pair, UnknownProtocolFails) {
    server->accept("test/1", [](p2p::Connection) {});
    auto conn = dial(server->addr(), "other/1");
    ASSERT_FALSE(conn.ok());
}

// What a stranger can send without any handshake: nothing of it may stop the endpoint.
TEST_F(Pair, DatagramsTooSmallForQuicAreIgnored) {
    server->accept("test/1", [](p2p::Connection) {});
    // The first address is taken as an IP address; std::get throws if it is of another kind.
    const auto& target = std::get<p2p::IpAddr>(server->addr().addrs.at(0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(target.port);
    ASSERT_EQ(inet_pton(AF_INET, target.host.c_str(), &to.sin_addr), 1);
    // The socket belongs to the test, not to either endpoint, so the datagrams come from a peer
    // the server has never handshaken with.
    int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(udp, 0);
    // Only the leading bytes are given; the rest of each 20-byte array is zero.
    const std::uint8_t long_header[20] = {0xc0, 0, 0, 0, 1, 8};
    const std::uint8_t short_header[20] = {0x40, 1, 2, 3};
    // The set includes an empty datagram as well as datagrams of 1, 2 and 20 bytes.
    const std::vector<std::vector<std::uint8_t>> strangers = {
        {}, {0x00}, {0xc0}, {0xff, 0xff}, {long_header, long_header + 20}, {short_header, short_header + 20}};
    for (const auto& datagram : strangers)
        ASSERT_EQ(::sendto(udp, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(datagram.size()));
    ::close(udp);

    // A real dial after the junk shows the server still completes handshakes.
    auto conn = dial(server->addr(), "test/1");
    ASSERT_TRUE(conn.ok()) << conn.error().message;
}

}  // namespace
