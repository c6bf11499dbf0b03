// A raw QUIC peer that speaks the media protocol badly on purpose: garbage records, a record
// length over the limit, and a flood. The service must keep working with bounded queues.
#include <gtest/gtest.h>

#include <future>

#include "media_test_support.h"
#include "p2p/endpoint.h"
#include "p2p/runtime.h"

namespace {

using chat::MediaKind;
using media_test::frame;
using media_test::peer_service;
using media_test::receive;
using media_test::wait_until;
using namespace std::chrono_literals;

// Records are handed to the stream as shared, immutable buffers.
p2p::SharedBytes bytes(p2p::Bytes data) { return std::make_shared<const p2p::Bytes>(std::move(data)); }

// The 4-byte length that precedes each record on a media stream.
p2p::SharedBytes prefix(std::uint32_t length) { return bytes(chat::stream_record_prefix(length)); }

p2p::SharedBytes encoded(const chat::MediaFrame& f) { return bytes(*chat::encode_media_frame(f)); }

template <class T>
T await(std::future<T> future) {
    // Turns a stuck handshake into a test error instead of a hang.
    if (future.wait_for(10s) != std::future_status::ready) throw std::runtime_error("timed out");
    return future.get();
}

struct RawPeer : ::testing::Test {
    p2p::Runtime runtime{1};
    // Bound after runtime, since members are initialised in declaration order.
    std::shared_ptr<p2p::Endpoint> endpoint = [this] {
        p2p::EndpointConfig config;
        config.bind_addrs = {"127.0.0.1"};
        return p2p::Endpoint::bind(runtime, config).value();
    }();
    std::unique_ptr<chat::MediaService> service = peer_service();

    // The raw endpoint is allowed under u_raw, so only frames naming that sender can be delivered.
    void SetUp() override { service->set_allowed_peers({{endpoint->id(), "u_raw"}}); }

    // Dials the service's ticket under the media protocol name and opens one unidirectional stream
    // to write records on.
    std::pair<p2p::Connection, p2p::SendStream> open() {
        std::promise<p2p::Result<p2p::Connection>> connected;
        endpoint->connect(p2p::parse_ticket(service->local_ticket()).value(), "orvo-chat-media/0",
                          [&](p2p::Result<p2p::Connection> c) { connected.set_value(std::move(c)); });
        auto conn = await(connected.get_future());
        if (!conn) throw std::runtime_error(conn.error().message);
        std::promise<p2p::Result<p2p::SendStream>> opened;
        conn.value().open_uni([&](p2p::Result<p2p::SendStream> s) { opened.set_value(std::move(s)); });
        auto stream = await(opened.get_future());
        if (!stream) throw std::runtime_error(stream.error().message);
        return {conn.value(), stream.value()};
    }

    // Completion is ignored. Writes on one stream keep their order, so each prefix is followed
    // directly by its record.
    static void write(p2p::SendStream& stream, p2p::SharedBytes data) { stream.write(std::move(data), [](p2p::Status) {}); }
};

TEST_F(RawPeer, GarbageRecordsAreSkippedAndTheStreamGoesOn) {
    auto [conn, stream] = open();
    // Each bad record still has a correct length prefix, so the reader can skip exactly that
    // record and find the next boundary.
    write(stream, prefix(0));  // empty record
    write(stream, prefix(10));
    write(stream, bytes(p2p::Bytes(10, 0xFF)));  // too short to be a frame
    auto bad_kind = *chat::encode_media_frame(frame("u_raw", MediaKind::audio, 0));
    // Kind 7 turns an otherwise valid record into one the decoder refuses.
    bad_kind[0] = 7;
    write(stream, prefix(static_cast<std::uint32_t>(bad_kind.size())));
    write(stream, bytes(bad_kind));
    auto trailing = *chat::encode_media_frame(frame("u_raw", MediaKind::audio, 1));
    // One extra byte after a valid frame, counted in the prefix, makes the whole record invalid.
    trailing.push_back(0);
    write(stream, prefix(static_cast<std::uint32_t>(trailing.size())));
    write(stream, bytes(trailing));
    auto good = frame("u_raw", MediaKind::camera, 2, 100);
    auto good_bytes = encoded(good);
    write(stream, prefix(static_cast<std::uint32_t>(good_bytes->size())));
    write(stream, good_bytes);
    // Only the good frame arrives; the four records before it produced nothing.
    auto got = receive(*service, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], good);
}

TEST_F(RawPeer, RecordLengthOverTheLimitEndsThatConnectionOnly) {
    auto [conn, stream] = open();
    std::promise<p2p::Error> closed;
    auto closed_future = closed.get_future();
    conn.on_closed([&](p2p::Error e) { closed.set_value(e); });
    // One more than the largest encoded frame of 2097431 bytes; the service ends the connection
    // instead of reading the body.
    write(stream, prefix(2097432));
    write(stream, bytes(p2p::Bytes(1000, 1)));
    EXPECT_EQ(closed_future.wait_for(10s), std::future_status::ready) << "the handler should end the connection";
    // Nothing of the oversized record was queued.
    EXPECT_TRUE(service->drain().empty());

    // The service still takes media from a fresh connection.
    auto [conn2, stream2] = open();
    auto good = frame("u_raw", MediaKind::audio, 5);
    auto good_bytes = encoded(good);
    write(stream2, prefix(static_cast<std::uint32_t>(good_bytes->size())));
    write(stream2, good_bytes);
    auto got = receive(*service, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], good);
}

TEST_F(RawPeer, LargestRecordLengthIsStillRead) {
    auto [conn, stream] = open();
    auto largest = frame(std::string(256, 'r'), MediaKind::screen, 0, chat::kMaxMediaPayload);
    // The allow list must name the 256-byte sender, or the frame would be dropped as forged.
    service->set_allowed_peers({{endpoint->id(), largest.sender}});
    auto largest_bytes = encoded(largest);
    ASSERT_EQ(largest_bytes->size(), 2097431u);
    // A prefix equal to the largest encoded frame is still accepted.
    write(stream, prefix(2097431));
    write(stream, largest_bytes);
    auto got = receive(*service, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], largest);
}

TEST_F(RawPeer, FloodKeepsTheQueueBoundedAndDrainNonBlocking) {
    auto [conn, stream] = open();
    constexpr std::uint64_t kFrames = 10000;
    for (std::uint64_t i = 0; i < kFrames; ++i) {
        // 10000 small frames, sent far faster than the loop below drains them.
        auto f = encoded(frame("u_raw", MediaKind::audio, i, 40));
        write(stream, prefix(static_cast<std::uint32_t>(f->size())));
        write(stream, f);
    }
    std::promise<p2p::Status> finished;
    auto finished_future = finished.get_future();
    stream.finish([&](p2p::Status s) { finished.set_value(s); });

    std::size_t received = 0;
    std::size_t most_pending = 0;
    std::uint64_t last_sequence = 0;
    bool ordered = true;
    bool done = false;
    // Each pass records the queue size, takes at most 64 frames and checks that sequences still
    // rise: frames may be dropped but never reordered.
    ASSERT_TRUE(wait_until([&] {
        most_pending = std::max(most_pending, service->pending_frames());
        auto frames = service->drain();
        EXPECT_LE(frames.size(), 64u);
        for (const auto& f : frames) {
            if (received > 0 && f.sequence <= last_sequence) ordered = false;
            last_sequence = f.sequence;
            ++received;
        }
        std::this_thread::sleep_for(2ms);  // a slow UI thread: the queue fills and drops
        if (!done && finished_future.wait_for(0s) == std::future_status::ready) done = true;
        // Finishes once the sender's finish has completed and the queue is empty.
        return done && service->pending_frames() == 0;
    }, 60s));
    // The queue never held more than 128 frames, the capacity the loopback test shows.
    EXPECT_LE(most_pending, 128u);
    EXPECT_GT(received, 0u);
    EXPECT_LE(received, kFrames);
    EXPECT_TRUE(ordered);

    // Another participant is still heard after the flood.
    auto other = peer_service();
    service->set_allowed_peers({{endpoint->id(), "u_raw"}, {other->endpoint_id(), "u_other"}});
    ASSERT_TRUE(other->connect(service->local_ticket()));
    // A second peer, allowed alongside the raw one, must still get through.
    ASSERT_TRUE(other->send(frame("u_other", MediaKind::audio, 0)));
    // The tail of the flood may still be in the service's stream buffer; skip it.
    bool heard = false;
    EXPECT_TRUE(wait_until([&] {
        for (const auto& f : service->drain()) heard = heard || f.sender == "u_other";
        return heard;
    }));
}

}  // namespace
