// MediaService in one process: the loopback form, the creation rules, and peer services talking
// over QUIC on 127.0.0.1.
#include <gtest/gtest.h>

#include <map>

#include "media_test_support.h"
#include "p2p/endpoint_addr.h"

namespace {

using chat::AllowedPeer;
using chat::MediaKind;
using chat::MediaService;
using media_test::frame;
using media_test::peer_service;
using media_test::receive;
using media_test::wait_until;

// The loopback form connects to nothing and queues its own sends for drain, so this test sees the
// queue limits alone.
TEST(MediaServiceLoopback, KeepsAtMost128FramesAndDrains64AtATime) {
    auto service = MediaService::create_loopback();
    EXPECT_TRUE(service->is_loopback());
    EXPECT_EQ(service->local_ticket(), "sim://local");
    // Any ticket is accepted in the loopback form.
    EXPECT_TRUE(service->connect("anything"));
    for (std::uint64_t i = 0; i < 128; ++i) EXPECT_TRUE(service->send(frame("u_me", MediaKind::audio, i)));
    // The 129th frame is refused because 128 are already waiting.
    EXPECT_FALSE(service->send(frame("u_me", MediaKind::audio, 128)));
    auto first = service->drain();
    ASSERT_EQ(first.size(), 64u);
    // Drain hands out the oldest frames first, 64 per call: 0 to 63, then 64 to 127.
    EXPECT_EQ(first.front().sequence, 0u);
    EXPECT_EQ(first.back().sequence, 63u);
    EXPECT_EQ(service->drain().size(), 64u);
    EXPECT_TRUE(service->drain().empty());
}

TEST(MediaServiceLoopback, RefusesInvalidFrames) {
    auto service = MediaService::create_loopback();
    // An empty sender, kind 3 and one payload byte over the limit are refused before queueing, the
    // same rules encoding applies.
    EXPECT_FALSE(service->send(frame("", MediaKind::audio, 0)));
    EXPECT_FALSE(service->send(frame("u", static_cast<MediaKind>(3), 0)));
    EXPECT_FALSE(service->send(frame("u", MediaKind::camera, 0, chat::kMaxMediaPayload + 1)));
    EXPECT_TRUE(service->drain().empty());
}

TEST(MediaServiceState, KindsAndSubscriptionsHoldNoDuplicates) {
    auto service = MediaService::create_loopback();
    service->enable_kind(MediaKind::audio);
    service->enable_kind(MediaKind::screen);
    service->enable_kind(MediaKind::audio);
    // Enabling a kind twice keeps one entry, and the list keeps the order in which kinds were
    // first enabled.
    EXPECT_EQ(service->enabled_kinds(), (std::vector<MediaKind>{MediaKind::audio, MediaKind::screen}));
    service->disable_kind(MediaKind::audio);
    EXPECT_EQ(service->enabled_kinds(), (std::vector<MediaKind>{MediaKind::screen}));
    service->subscribe("u_a", MediaKind::audio);
    service->subscribe("u_a", MediaKind::audio);
    service->subscribe("u_a", MediaKind::camera);
    // Subscriptions are unique per pair of user and kind, so three calls leave two.
    EXPECT_EQ(service->subscriptions().size(), 2u);
}

class EnvGuard {
public:
    // Remembers whether the variable was set and its value, so the destructor can restore it or
    // unset it for later tests.
    explicit EnvGuard(const char* name) : m_name(name) {
        if (const char* value = std::getenv(name)) m_old = value;
    }
    ~EnvGuard() {
        if (m_old) setenv(m_name, m_old->c_str(), 1);
        else unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(MediaServiceCreate, NeedsADesktopSessionForThePeerForm) {
    EnvGuard dbus("DBUS_SESSION_BUS_ADDRESS");
    EnvGuard wayland("WAYLAND_DISPLAY");
    setenv("ORVO_P2P_BIND", "127.0.0.1", 1);  // create() binds where the environment says
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("WAYLAND_DISPLAY");
    // With neither variable set, create() picks the loopback form.
    EXPECT_TRUE(MediaService::create()->is_loopback());
    setenv("WAYLAND_DISPLAY", "wayland-test", 1);
    // A Wayland display on its own is enough for the peer form.
    EXPECT_FALSE(MediaService::create()->is_loopback());
    unsetenv("WAYLAND_DISPLAY");
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    // A session bus address on its own is also enough, even one whose path does not exist.
    EXPECT_FALSE(MediaService::create()->is_loopback());
}

TEST(MediaServiceCreate, EndpointFailureFallsBackToLoopback) {
    // An address that cannot be parsed makes the endpoint fail, and create_peer falls back to the
    // loopback form instead of returning nothing.
    auto service = MediaService::create_peer({{"not-an-address"}});
    EXPECT_TRUE(service->is_loopback());
}

TEST(MediaServicePeer, TicketNamesOnlyTheBoundLoopbackAddress) {
    auto service = peer_service();
    // The ticket parses to the endpoint's id and, here, exactly one address: the bound 127.0.0.1.
    auto addr = p2p::parse_ticket(service->local_ticket());
    ASSERT_TRUE(addr.ok());
    EXPECT_EQ(addr.value().id, service->endpoint_id());
    ASSERT_EQ(addr.value().addrs.size(), 1u);
    EXPECT_EQ(std::get<p2p::IpAddr>(addr.value().addrs[0]).host, "127.0.0.1");
    // media_ticket_endpoint_id gets the same id from the ticket text.
    EXPECT_EQ(chat::media_ticket_endpoint_id(service->local_ticket()), service->endpoint_id());
}

TEST(MediaServicePeer, ConnectSkipsOwnTicketBadTicketsAndRepeats) {
    auto a = peer_service();
    auto b = peer_service();
    // Refused: the service's own ticket, a ticket with an unparsable id, and the loopback ticket.
    EXPECT_FALSE(a->connect(a->local_ticket()));
    EXPECT_FALSE(a->connect("{\"id\":\"nope\",\"addrs\":[]}"));
    EXPECT_FALSE(a->connect("sim://local"));
    auto own = p2p::parse_ticket(a->local_ticket()).value();
    own.addrs.push_back(p2p::IpAddr{"127.0.0.2", 7});
    // Own tickets are recognised by endpoint id, not by comparing ticket text.
    EXPECT_FALSE(a->connect(p2p::to_ticket(own))) << "our own id in a differently written ticket";
    EXPECT_EQ(a->peer_count(), 0u);
    EXPECT_TRUE(a->connect(b->local_ticket()));
    // A second connect to a known peer still reports success but adds no peer.
    EXPECT_TRUE(a->connect(b->local_ticket()));
    EXPECT_EQ(a->peer_count(), 1u);
}

// Every service allows the others under their user ids.
void allow_each_other(const std::vector<std::pair<MediaService*, std::string>>& members) {
    // Each call replaces that service's whole allow list with every other member; a service never
    // lists itself.
    for (auto& [service, user] : members) {
        std::vector<AllowedPeer> allowed;
        for (auto& [other, other_user] : members)
            if (other != service) allowed.push_back({other->endpoint_id(), other_user});
        service->set_allowed_peers(allowed);
    }
}

TEST(MediaServicePeer, FramesOfEveryKindArriveInOrderIntact) {
    auto a = peer_service();
    auto b = peer_service();
    allow_each_other({{a.get(), "u_a"}, {b.get(), "u_b"}});
    ASSERT_TRUE(a->connect(b->local_ticket()));
    std::vector<chat::MediaFrame> sent;
    for (std::uint64_t i = 0; i < 30; ++i) {
        // Kinds cycle through 0, 1 and 2, and payload sizes grow by 997 bytes each time, from 1 to
        // 28914, so every frame differs.
        sent.push_back(frame("u_a", static_cast<MediaKind>(i % 3), i, 1 + i * 997));
        ASSERT_TRUE(a->send(sent.back()));
    }
    auto got = receive(*b, sent.size());
    // All 30 frames arrive in send order with identical content.
    EXPECT_EQ(got, sent);
}

TEST(MediaServicePeer, ThreeServicesExchangeWithEachOther) {
    auto a = peer_service();
    auto b = peer_service();
    auto c = peer_service();
    std::vector<std::pair<MediaService*, std::string>> members{{a.get(), "u_a"}, {b.get(), "u_b"}, {c.get(), "u_c"}};
    allow_each_other(members);
    for (auto& [service, user] : members) {
        for (auto& [other, other_user] : members) {
            if (other == service) continue;
            // Every ordered pair connects, which makes six connections among three services.
            ASSERT_TRUE(service->connect(other->local_ticket()));
        }
    }
    for (std::uint64_t i = 0; i < 10; ++i)
        for (auto& [service, user] : members) ASSERT_TRUE(service->send(frame(user, MediaKind::camera, i, 4000)));
    for (auto& [service, user] : members) {
        // Each service gets 10 frames from each of the two others and none of its own.
        auto got = receive(*service, 20);
        ASSERT_EQ(got.size(), 20u) << user;
        std::map<std::string, std::uint64_t> next;
        for (const auto& f : got) {
            EXPECT_NE(f.sender, user);
            // The map starts each sender at 0, so each sender's sequences must run 0 to 9 without
            // gaps, even though senders interleave.
            EXPECT_EQ(f.sequence, next[f.sender]++) << "frames of " << f.sender << " out of order";
            EXPECT_EQ(f, frame(f.sender, MediaKind::camera, f.sequence, 4000));
        }
    }
}

TEST(MediaServicePeer, LargestPayloadArrivesAndOneByteMoreIsRefused) {
    auto a = peer_service();
    auto b = peer_service();
    allow_each_other({{a.get(), "u_a"}, {b.get(), "u_b"}});
    ASSERT_TRUE(a->connect(b->local_ticket()));
    auto largest = frame(std::string(256, 'a'), MediaKind::screen, 1, 2097152);
    // 2097153 bytes is refused at send.
    EXPECT_FALSE(a->send(frame("u_a", MediaKind::screen, 0, 2097153)));
    // The sender is reset to u_a so that b's allow list accepts the frame.
    largest.sender = "u_a";
    ASSERT_TRUE(a->send(largest));
    auto got = receive(*b, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], largest);
}

TEST(MediaServicePeer, UnknownEndpointIsRefused) {
    auto a = peer_service();
    auto b = peer_service();
    a->set_allowed_peers({{b->endpoint_id(), "u_b"}});
    // b allows nobody: a's connection is refused, its task ends and the next send removes it.
    ASSERT_TRUE(a->connect(b->local_ticket()));
    std::uint64_t sequence = 0;
    EXPECT_TRUE(wait_until([&] {
        a->send(frame("u_a", MediaKind::audio, sequence++));
        return a->peer_count() == 0;
    }));
    EXPECT_TRUE(b->drain().empty());
    // b queued nothing from the refused connection.
    EXPECT_EQ(b->pending_frames(), 0u);
}

TEST(MediaServicePeer, ForgedSenderIsDropped) {
    auto a = peer_service();
    auto b = peer_service();
    b->set_allowed_peers({{a->endpoint_id(), "u_a"}});
    ASSERT_TRUE(a->connect(b->local_ticket()));
    ASSERT_TRUE(a->send(frame("u_b", MediaKind::audio, 0)));   // someone else's name
    ASSERT_TRUE(a->send(frame("u_ab", MediaKind::audio, 1)));  // close, but not equal
    ASSERT_TRUE(a->send(frame("u_a", MediaKind::audio, 2)));
    // All three travel on one stream in order, so the genuine frame arrives after the forged ones.
    auto got = receive(*b, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].sender, "u_a");
    // Sequence 2 arriving first means frames 0 and 1 were dropped, not delayed.
    EXPECT_EQ(got[0].sequence, 2u);
    EXPECT_TRUE(b->drain().empty());
}

TEST(MediaServicePeer, AllowListIsCheckedForEveryFrame) {
    auto a = peer_service();
    auto b = peer_service();
    b->set_allowed_peers({{a->endpoint_id(), "u_a"}});
    ASSERT_TRUE(a->connect(b->local_ticket()));
    ASSERT_TRUE(a->send(frame("u_a", MediaKind::audio, 0)));
    ASSERT_EQ(receive(*b, 1).size(), 1u);
    // a leaves the call; later the same endpoint is allowed under another participant's id.
    // Frames still under the old name are dropped whichever list they meet on arrival.
    b->set_allowed_peers({});
    for (std::uint64_t i = 1; i <= 5; ++i) ASSERT_TRUE(a->send(frame("u_a", MediaKind::audio, i)));
    b->set_allowed_peers({{a->endpoint_id(), "u_new"}});
    ASSERT_TRUE(a->send(frame("u_new", MediaKind::audio, 6)));
    auto got = receive(*b, 1);
    // The first frame b gets is sequence 6, so all five frames still named u_a were dropped.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].sender, "u_new");
    EXPECT_EQ(got[0].sequence, 6u);
}

TEST(MediaServicePeer, RestartedPeerIsReachedAgainByItsNewTicket) {
    auto a = peer_service();
    auto b = peer_service();
    allow_each_other({{a.get(), "u_a"}, {b.get(), "u_b"}});
    std::string old_ticket = b->local_ticket();
    ASSERT_TRUE(a->connect(old_ticket));
    ASSERT_TRUE(a->send(frame("u_a", MediaKind::audio, 0)));
    ASSERT_EQ(receive(*b, 1).size(), 1u);

    b.reset();  // the peer quits and starts again with a fresh identity
    b = peer_service();
    allow_each_other({{a.get(), "u_a"}, {b.get(), "u_b"}});
    // The fresh service has a new identity and so a different ticket.
    ASSERT_NE(b->local_ticket(), old_ticket);

    // What the application's peer sync does every frame: connect to the published ticket, send.
    std::uint64_t sequence = 1;
    std::vector<chat::MediaFrame> got;
    EXPECT_TRUE(wait_until([&] {
        // Connecting to a known ticket again adds no second peer, as the connect test shows, so
        // calling it on every pass is what the application does.
        a->connect(b->local_ticket());
        a->send(frame("u_a", MediaKind::audio, sequence++));
        for (auto& f : b->drain()) got.push_back(f);
        // Stops once a frame has reached the new b and a no longer holds a peer under the old
        // ticket.
        return !got.empty() && !a->has_peer(old_ticket);
    }));
    EXPECT_FALSE(a->has_peer(old_ticket));
    EXPECT_TRUE(a->has_peer(b->local_ticket()));
}

TEST(MediaServicePeer, DroppingServicesMidTransferEndsEveryTask) {
    auto a = peer_service();
    auto b = peer_service();
    allow_each_other({{a.get(), "u_a"}, {b.get(), "u_b"}});
    ASSERT_TRUE(a->connect(b->local_ticket()));
    ASSERT_TRUE(b->connect(a->local_ticket()));
    // A dial that never completes: a ticket for a port nobody answers on.
    p2p::EndpointAddr silent{std::string(64, 'a'), {p2p::IpAddr{"127.0.0.1", 9}}};
    // connect accepts the ticket even though the dial never finishes.
    ASSERT_TRUE(a->connect(p2p::to_ticket(silent)));
    // The point is traffic in flight when both sides are destroyed, so send results are not
    // checked.
    for (std::uint64_t i = 0; i < 50; ++i) {
        a->send(frame("u_a", MediaKind::camera, i, 200000));
        b->send(frame("u_b", MediaKind::camera, i, 200000));
    }
    // Destroying both services while transfers and the dial are still pending must end every task.
    a.reset();
    b.reset();
    SUCCEED();  // reaching here without a hang (or a leak report) is the test
}

}  // namespace
