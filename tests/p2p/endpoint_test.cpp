// Two endpoints on 127.0.0.1 in one process: handshakes, key pinning, streams, closing.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "p2p/endpoint.h"
#include "p2p/runtime.h"

namespace {

using namespace std::chrono_literals;
constexpr auto kWait = 10s;

p2p::EndpointConfig loopback() {
    p2p::EndpointConfig config;
    config.bind_addrs = {"127.0.0.1"};
    return config;
}

template <class T>
T await(std::future<T>& future) {
    if (future.wait_for(kWait) != std::future_status::ready) throw std::runtime_error("timed out");
    return future.get();
}

struct Pair : ::testing::Test {
    p2p::Runtime runtime{2};
    std::shared_ptr<p2p::Endpoint> server = p2p::Endpoint::bind(runtime, loopback()).value();
    std::shared_ptr<p2p::Endpoint> client = p2p::Endpoint::bind(runtime, loopback()).value();

    p2p::Result<p2p::Connection> dial(const p2p::EndpointAddr& addr, const std::string& protocol) {
        std::promise<p2p::Result<p2p::Connection>> done;
        auto future = done.get_future();
        client->connect(addr, protocol, [&done](p2p::Result<p2p::Connection> r) { done.set_value(std::move(r)); });
        return await(future);
    }
};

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
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
    auto shared = std::make_shared<const p2p::Bytes>(big);
    std::promise<p2p::Status> written;
    auto written_future = written.get_future();
    stream.value().write(shared, [&](p2p::Status s) { written.set_value(s); });
    std::promise<p2p::Status> finished;
    auto finished_future = finished.get_future();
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
    EXPECT_TRUE(await(written_future).ok());
    EXPECT_TRUE(await(finished_future).ok());

    std::promise<p2p::Result<p2p::Bytes>> end;
    auto end_future = end.get_future();
    recv.value().read_exact(1, [&](p2p::Result<p2p::Bytes> b) { end.set_value(std::move(b)); });
    auto after = await(end_future);
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.error().code, p2p::Errc::end_of_stream);
}

TEST_F(Pair, WrongKeyInTicketIsRefused) {
    server->accept("test/1", [](p2p::Connection) {});
    p2p::EndpointAddr forged = server->addr();
    forged.id = client->id();  // someone else's key at the server's address
    auto conn = dial(forged, "test/1");
    ASSERT_FALSE(conn.ok());
    EXPECT_EQ(conn.error().code, p2p::Errc::auth_failed);
}

TEST_F(Pair, UnknownProtocolFails) {
    server->accept("test/1", [](p2p::Connection) {});
    auto conn = dial(server->addr(), "other/1");
    ASSERT_FALSE(conn.ok());
}

}  // namespace
