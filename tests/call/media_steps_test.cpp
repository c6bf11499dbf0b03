// The application's send and receive steps over the loopback media service: numbering, time
// stamps, the media limit, the exhausted counter, our own frames and each sender's order.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "call/media_steps.h"

namespace {

using chat::MediaFrame;
using chat::MediaKind;
using chat::MediaSendOutcome;
using chat::MediaService;
using chat::MediaSteps;
using chat::MediaTime;

// Used as a counter to probe the end of the sequence range: kMax - 1 is the last number a frame
// can take, and a counter already at kMax is exhausted.
constexpr std::uint64_t kMax = UINT64_MAX;
// The order matters because enabled_kinds() is compared as a vector, and each expected
// still_enabled list is this one with the stopped kind taken out.
const std::vector<MediaKind> kAllKinds{MediaKind::audio, MediaKind::camera, MediaKind::screen};

// Each case gets its own service with every kind on, so a refusal shows up as exactly which kinds
// are left enabled.
std::unique_ptr<MediaService> loopback_with_all_kinds() {
    auto media = MediaService::create_loopback();
    for (MediaKind kind : kAllKinds) media->enable_kind(kind);
    return media;
}

// One send attempt. counter is preset as the next sequence number, still_enabled is the service's
// enabled list afterwards, and an empty sent_ms means nothing may reach the service. Stamps are
// the counter times 20 ms for audio and 33 ms for camera or screen: audio at counter 7 gives 140
// and camera at 10 gives 330. At kMax - 1 the product overflows and saturates to kMax.
struct SendCase {
    const char* name;
    MediaKind kind;
    std::size_t payload;
    std::uint64_t counter;
    MediaSendOutcome outcome;
    std::string notice;
    std::vector<MediaKind> still_enabled;
    std::optional<std::uint64_t> sent_ms;  // the sent frame's time stamp, when sent
};

TEST(MediaSendStep, NumbersStampsAndRefusesAsTheLimitsSay) {
    // Shared tail of the oversize notice; each case puts the kind's own name in front (Microphone,
    // Camera, Screen sharing). 2097152 bytes is accepted, while 2097153, one byte more, stops that
    // kind alone; an exhausted counter leaves no kind enabled.
    const std::string oversize = " stopped: encoded frame (2097153 bytes) exceeds Chat's 2097152 byte media limit";
    const std::string exhausted = "Media stopped: stream sequence limit reached. Leave and rejoin to restart it.";
    const std::vector<SendCase> cases = {
        {"first audio packet", MediaKind::audio, 80, 0, MediaSendOutcome::sent, "", kAllKinds, 0},
        {"audio later", MediaKind::audio, 80, 7, MediaSendOutcome::sent, "", kAllKinds, 140},
        {"camera", MediaKind::camera, 900, 10, MediaSendOutcome::sent, "", kAllKinds, 330},
        {"screen", MediaKind::screen, 900, 3, MediaSendOutcome::sent, "", kAllKinds, 99},
        {"payload at the limit", MediaKind::camera, 2097152, 0, MediaSendOutcome::sent, "", kAllKinds, 0},
        {"last sequence number", MediaKind::audio, 80, kMax - 1, MediaSendOutcome::sent, "", kAllKinds, kMax},
        {"microphone over the limit", MediaKind::audio, 2097153, 5, MediaSendOutcome::kind_stopped,
         "Microphone" + oversize, {MediaKind::camera, MediaKind::screen}, std::nullopt},
        {"camera over the limit", MediaKind::camera, 2097153, 5, MediaSendOutcome::kind_stopped, "Camera" + oversize,
         {MediaKind::audio, MediaKind::screen}, std::nullopt},
        {"screen over the limit", MediaKind::screen, 2097153, 5, MediaSendOutcome::kind_stopped,
         "Screen sharing" + oversize, {MediaKind::audio, MediaKind::camera}, std::nullopt},
        {"oversize is found before the exhausted counter", MediaKind::camera, 2097153, kMax,
         MediaSendOutcome::kind_stopped, "Camera" + oversize, {MediaKind::audio, MediaKind::screen}, std::nullopt},
        {"exhausted counter", MediaKind::screen, 900, kMax, MediaSendOutcome::sequence_exhausted, exhausted, {},
         std::nullopt},
    };
    // A fresh service and MediaSteps for each case, so no counter or enabled kind carries over.
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto media = loopback_with_all_kinds();
        MediaSteps steps;
        steps.set_next_sequence(c.counter);
        // The payload is c.payload bytes of 0x5a, so the limit cases send exactly 2097152 or
        // 2097153 bytes.
        auto result = steps.send(*media, "u_me", c.kind, std::vector<std::uint8_t>(c.payload, 0x5a));
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.notice, c.notice);
        EXPECT_EQ(media->enabled_kinds(), c.still_enabled);
        auto sent = media->drain();
        // Refused cases. The oversize camera at counter kMax shows that the size check comes
        // first, since it reports kind_stopped rather than sequence_exhausted.
        if (!c.sent_ms) {
            EXPECT_TRUE(sent.empty());
            EXPECT_EQ(steps.next_sequence(), c.counter) << "a refused frame takes no number";
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].sender, "u_me");
        EXPECT_EQ(sent[0].kind, c.kind);
        // The frame carries the preset counter itself, and only a sent frame advances it by one;
        // at kMax - 1 that lands on kMax without wrapping.
        EXPECT_EQ(sent[0].sequence, c.counter);
        EXPECT_EQ(chat::media_time_ms(sent[0].timestamp), c.sent_ms);
        EXPECT_EQ(sent[0].payload.size(), c.payload);
        EXPECT_EQ(steps.next_sequence(), c.counter + 1);
    }
}

TEST(MediaSendStep, TheKindsShareOneCounterUntilItRunsOut) {
    auto media = loopback_with_all_kinds();
    MediaSteps steps;
    // Three sends from a fresh counter take 0, 1 and 2 whatever their kind, because all kinds draw
    // on one counter.
    steps.send(*media, "u_me", MediaKind::audio, {1});
    steps.send(*media, "u_me", MediaKind::camera, {2});
    steps.send(*media, "u_me", MediaKind::audio, {3});
    auto sent = media->drain();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].sequence, 1u);
    // The stamp is the frame's own kind step times the shared counter: camera at 1 is 33 ms, whose
    // second field holds 33000000, the nanoseconds in 33 ms.
    EXPECT_EQ(sent[1].timestamp, (MediaTime{0, 33000000}));
    EXPECT_EQ(sent[2].sequence, 2u);
    // Audio at counter 2 is 40 ms even though it is only the second audio frame.
    EXPECT_EQ(sent[2].timestamp, (MediaTime{0, 40000000}));

    // kMax - 1 is sent and moves the counter to kMax; both later attempts are refused, so the
    // counter stays exhausted instead of wrapping to 0.
    steps.set_next_sequence(kMax - 1);
    EXPECT_EQ(steps.send(*media, "u_me", MediaKind::audio, {4}).outcome, MediaSendOutcome::sent);
    for (int again = 0; again < 2; ++again)
        EXPECT_EQ(steps.send(*media, "u_me", MediaKind::audio, {5}).outcome, MediaSendOutcome::sequence_exhausted);
    // Only the frame sent at kMax - 1 has been queued since the earlier drain.
    EXPECT_EQ(media->drain().size(), 1u);
    // reset is the way back to 0 once the counter is exhausted.
    steps.reset();
    EXPECT_EQ(steps.next_sequence(), 0u);
}

TEST(MediaTimeStamps, TwentyMillisecondsForAudioThirtyThreeForVideoSaturating) {
    struct Case {
        MediaKind kind;
        std::uint64_t counter;
        std::uint64_t ms;
    };
    // Audio is counter * 20 ms and camera or screen is counter * 33 ms, clamped to kMax on
    // overflow. kMax / 20 * 20 still fits, one more step does not and gives kMax; the same holds
    // for camera past kMax / 33.
    const Case cases[] = {
        {MediaKind::audio, 0, 0},
        {MediaKind::audio, 50, 1000},
        {MediaKind::camera, 30, 990},
        {MediaKind::screen, 1, 33},
        {MediaKind::audio, kMax / 20, kMax / 20 * 20},
        {MediaKind::audio, kMax / 20 + 1, kMax},
        {MediaKind::camera, kMax / 33 + 1, kMax},
        {MediaKind::screen, kMax, kMax},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " counter " << c.counter);
        MediaTime stamp = chat::media_time_stamp(c.kind, c.counter);
        EXPECT_EQ(chat::media_time_ms(stamp), c.ms);
        // Every stamp, the clamped ones too, must equal the one built from its millisecond value,
        // so media_time_stamp, media_time_ms and media_time_from_ms agree over this range.
        EXPECT_EQ(stamp, chat::media_time_from_ms(c.ms));
    }
}

// Builds a frame as another participant would send it; the one payload byte is the sequence
// truncated to 8 bits.
MediaFrame incoming(std::string sender, MediaKind kind, std::uint64_t sequence, std::uint64_t ms) {
    MediaFrame frame;
    frame.sender = std::move(sender);
    frame.kind = kind;
    frame.sequence = sequence;
    frame.timestamp = chat::media_time_from_ms(ms);
    frame.payload = {static_cast<std::uint8_t>(sequence)};
    return frame;
}

TEST(MediaReceiveStep, KeepsEachSenderAndKindMovingForward) {
    struct Case {
        const char* name;
        std::vector<MediaFrame> arriving;
        std::vector<std::uint64_t> accepted;  // sequences, in order
    };
    // For each sender and kind, a frame is kept only if its sequence is higher than the last kept
    // one. A 0 stamped at 0 ms counts as a restart, but a 0 with a later stamp does not, unless it
    // is the first frame seen. Frames under the local name u_me are never kept.
    const std::vector<Case> cases = {
        {"in order", {incoming("u_a", MediaKind::audio, 1, 20), incoming("u_a", MediaKind::audio, 4, 80)}, {1, 4}},
        {"older and repeated numbers are dropped",
         {incoming("u_a", MediaKind::audio, 5, 100), incoming("u_a", MediaKind::audio, 3, 60),
          incoming("u_a", MediaKind::audio, 5, 100), incoming("u_a", MediaKind::audio, 6, 120)},
         {5, 6}},
        {"kinds are ordered apart",
         {incoming("u_a", MediaKind::camera, 9, 297), incoming("u_a", MediaKind::audio, 8, 160)}, {9, 8}},
        {"senders are ordered apart",
         {incoming("u_a", MediaKind::audio, 9, 180), incoming("u_b", MediaKind::audio, 2, 40)}, {9, 2}},
        {"a sender starting over is accepted",
         {incoming("u_a", MediaKind::audio, 40, 800), incoming("u_a", MediaKind::audio, 0, 0),
          incoming("u_a", MediaKind::audio, 1, 20)},
         {40, 0, 1}},
        {"sequence 0 with a time stamp does not start over",
         {incoming("u_a", MediaKind::audio, 40, 800), incoming("u_a", MediaKind::audio, 0, 20)}, {40}},
        {"the first frame may be 0 with a time stamp",
         {incoming("u_a", MediaKind::screen, 0, 33), incoming("u_a", MediaKind::screen, 0, 33)}, {0}},
        {"our own frames never come back",
         {incoming("u_me", MediaKind::audio, 1, 20), incoming("u_a", MediaKind::audio, 1, 20)}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto media = MediaService::create_loopback();
        // Loopback send queues each frame so that receive sees it as if it had arrived.
        for (const MediaFrame& frame : c.arriving) ASSERT_TRUE(media->send(frame));
        MediaSteps steps;
        auto received = steps.receive(*media, "u_me");
        // Each kind's list keeps the arrival order; the table lists sequences in arrival order.
        std::vector<std::uint64_t> accepted;
        // Next unmatched position in each kind's list; the lists are indexed by kind value as
        // audio 0, camera 1, screen 2.
        std::vector<std::size_t> next(3, 0);
        const std::vector<MediaFrame>* lists[] = {&received.audio, &received.camera, &received.screen};
        for (const MediaFrame& frame : c.arriving) {
            const auto& list = *lists[static_cast<int>(frame.kind)];
            std::size_t& at = next[static_cast<int>(frame.kind)];
            // An arriving frame counts as accepted only if it equals the next unmatched frame of
            // its kind, which rebuilds the accepted sequences in arrival order across the three
            // lists.
            if (at < list.size() && list[at] == frame) accepted.push_back(list[at++].sequence);
        }
        EXPECT_EQ(accepted, c.accepted);
        // The total catches extra frames that the matching walk would skip over.
        EXPECT_EQ(received.audio.size() + received.camera.size() + received.screen.size(), c.accepted.size());
    }
}

TEST(MediaReceiveStep, OurOwnFramesComeBackFromLoopbackAndAreDropped) {
    auto media = MediaService::create_loopback();
    MediaSteps steps;
    ASSERT_EQ(steps.send(*media, "u_me", MediaKind::audio, {1, 2, 3}).outcome, MediaSendOutcome::sent);
    // Loopback hands our own sent frame back, so one frame is pending.
    EXPECT_EQ(media->pending_frames(), 1u);
    auto received = steps.receive(*media, "u_me");
    EXPECT_TRUE(received.audio.empty());
    // receive still consumes the echoed frame: it is dropped, not left queued.
    EXPECT_EQ(media->pending_frames(), 0u);
}

TEST(MediaReceiveStep, TakesAtMost64FramesAFrameAndSortsThemByKind) {
    auto media = MediaService::create_loopback();
    // Kinds cycle by i % 3, so frame 1 is camera, 2 is screen and 3 is audio; 70 frames are more
    // than one receive takes.
    for (std::uint64_t i = 1; i <= 70; ++i)
        ASSERT_TRUE(media->send(incoming("u_a", static_cast<MediaKind>(i % 3), i, i * 20)));
    MediaSteps steps;
    auto first = steps.receive(*media, "u_me");
    // One receive takes 64 of the 70 frames and leaves the other 6 queued for the next call.
    EXPECT_EQ(first.audio.size() + first.camera.size() + first.screen.size(), 64u);
    EXPECT_EQ(first.camera.front().sequence, 1u);
    EXPECT_EQ(first.screen.front().sequence, 2u);
    EXPECT_EQ(first.audio.front().sequence, 3u);
    for (const MediaFrame& frame : first.camera) EXPECT_EQ(frame.kind, MediaKind::camera);
    auto rest = steps.receive(*media, "u_me");
    EXPECT_EQ(rest.audio.size() + rest.camera.size() + rest.screen.size(), 6u);
}

TEST(MediaReceiveStep, ResetForgetsWhereEachSenderWas) {
    MediaSteps steps;
    // accept applies the same ordering as receive: 7 after 50 is refused, and since 7 is stamped
    // 140 ms it is not a restart either.
    EXPECT_TRUE(steps.accept(incoming("u_a", MediaKind::audio, 50, 1000)));
    EXPECT_FALSE(steps.accept(incoming("u_a", MediaKind::audio, 7, 140)));
    // reset clears what was kept for each sender, so the same frame is then accepted.
    steps.reset();
    EXPECT_TRUE(steps.accept(incoming("u_a", MediaKind::audio, 7, 140)));
}

}  // namespace
