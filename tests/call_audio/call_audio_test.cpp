// Call audio through real GStreamer pipelines: test tones stand in for microphones, files and
// inter-pipeline channels for the audio output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "call/audio/call_audio.h"
#include "call/audio/gstreamer_setup.h"

namespace {

using chat::CallAudio;
using chat::CallAudioOptions;
using chat::MediaFrame;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The microphone and output descriptions fill the first member in that order, and the echo flag
// fills the second; tests pass GStreamer launch fragments such as a test source, fakesink or a
// filesink chain.
CallAudioOptions test_audio(std::string microphone, std::string sink, bool echo_cancellation = false) {
    return CallAudioOptions{{std::move(microphone), std::move(sink)}, echo_cancellation};
}

// is-live makes the source produce buffers at real-time pace rather than as fast as possible;
// tone_source(440) ends in "freq=440".
std::string tone_source(int hz) { return "audiotestsrc is-live=true wave=sine volume=0.5 freq=" + std::to_string(hz); }

// The predicate runs before each deadline check, so it is evaluated at least once, and predicates
// that drain packets do so on every 5 ms poll; false means the deadline passed while it was still
// false.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 3s) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Stands in for the network: a sender's packets become frames with its own numbering.
struct Sender {
    std::string user;
    CallAudio audio;
    std::uint64_t sequence = 0;

    // Appends one frame per packet taken rather than clearing `frames`, so several senders can
    // fill the same vector for one step.
    void capture_into(std::vector<MediaFrame>& frames) {
        for (auto& packet : audio.take_microphone_packets()) {
            MediaFrame frame;
            frame.sender = user;
            frame.sequence = sequence++;
            frame.payload = std::move(packet);
            frames.push_back(std::move(frame));
        }
    }
};

// Runs media steps every 5 ms for `duration`: the senders capture, `receiver` plays.
void run_call(std::vector<Sender*> senders, CallAudio& receiver, std::chrono::milliseconds duration,
              const std::function<void()>& each_step = {}) {
    // Each step hands the receiver whatever frames were gathered since the last step, possibly
    // none, and the hook runs after play so it sees the state this step produced.
    const auto end = Clock::now() + duration;
    while (Clock::now() < end) {
        std::vector<MediaFrame> frames;
        for (Sender* sender : senders) sender->capture_into(frames);
        receiver.play(frames);
        if (each_step) each_step();
        std::this_thread::sleep_for(5ms);
    }
}

// The power of `hz` in 48 kHz mono samples (Goertzel), relative to the window's length.
double tone_power(const std::vector<std::int16_t>& samples, double hz) {
    // Goertzel's coefficient is 2·cos(2π·f/48000); for 440 Hz that is 2·cos(0.0576) ≈ 1.9967.
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * hz / 48000.0);
    double previous = 0, before = 0;
    for (std::int16_t sample : samples) {
        // Samples are scaled by 1/32768 into the range [-1, 1) before entering the recurrence.
        const double current = sample / 32768.0 + coefficient * previous - before;
        before = previous;
        previous = current;
    }
    // The squared magnitude of the frequency bin at `hz`, taken from the last two recurrence
    // states.
    const double power = previous * previous + before * before - coefficient * previous * before;
    // Dividing by the sample count scales every frequency alike, so ratios between frequencies in
    // the same window are unaffected.
    return power / static_cast<double>(samples.size());
}

std::vector<std::int16_t> read_samples(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep the declaration from parsing as a function; a file that cannot be
    // opened yields no bytes and so no samples.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Two bytes per sample; an odd trailing byte is dropped.
    std::vector<std::int16_t> samples(bytes.size() / 2);
    // Little-endian: low byte first. Casting each char to uint8_t before combining keeps a
    // negative char from sign-extending; bytes 0x00, 0x80 give 0x8000, read as -32768.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                               (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
    return samples;
}

class CallAudioPipelines : public testing::Test {
protected:
    void SetUp() override {
        // Every test here needs real pipelines, so a failed start skips the test instead of
        // failing it.
        if (!chat::start_gstreamer()) GTEST_SKIP() << "GStreamer did not start";
    }
    std::filesystem::path temp_file(const std::string& name) {
        // The process id and test name keep parallel runs and separate tests from sharing a
        // directory.
        auto dir = std::filesystem::temp_directory_path() /
                   ("orvo-call-audio-" + std::to_string(::getpid()) + "-" +
                    testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        // Recorded so TearDown removes it even when the test fails part way.
        m_dirs.push_back(dir);
        return dir / name;
    }
    void TearDown() override {
        for (auto& dir : m_dirs) std::filesystem::remove_all(dir);
    }

private:
    std::vector<std::filesystem::path> m_dirs;
};

TEST_F(CallAudioPipelines, MicrophoneGivesOpusPacketsWithAndWithoutEchoCancelling) {
    for (bool echo_cancellation : {false, true}) {
        SCOPED_TRACE(echo_cancellation ? "echo cancelling" : "plain");
        CallAudio audio(test_audio(tone_source(440), "fakesink", echo_cancellation));
        std::vector<std::vector<std::uint8_t>> packets;
        // Packets are kept as they are drained, until at least 10 have arrived within the default
        // 3 s.
        ASSERT_TRUE(wait_until([&] {
            for (auto& packet : audio.take_microphone_packets()) packets.push_back(std::move(packet));
            return packets.size() >= 10;
        }));
        EXPECT_TRUE(audio.has_microphone());
        // Echo cancelling is expected only when it was asked for and the webrtcdsp element exists.
        const bool cancelling_possible = chat::gstreamer_has_element("webrtcdsp");
        EXPECT_EQ(audio.microphone_cancels_echo(), echo_cancellation && cancelling_possible);
        for (const auto& packet : packets) {
            ASSERT_FALSE(packet.empty());
            // The first byte of an Opus packet carries the stereo flag in bit 2.
            EXPECT_EQ(packet[0] & 0x04, 0) << "stereo flag in a mono stream";
        }
        // The 440 Hz tone should switch speaking on; the predicate keeps draining packets so the
        // level goes on being measured.
        EXPECT_TRUE(wait_until([&] {
            audio.take_microphone_packets();
            return audio.microphone_speaking();
        }));
        // Muted: released at once. Unmuted: the next step starts it again.
        audio.release_microphone();
        EXPECT_FALSE(audio.has_microphone());
        EXPECT_FALSE(audio.microphone_speaking()) << "a released microphone is not speaking";
        // Taking packets after the release is the next step, which restarts the microphone.
        EXPECT_TRUE(wait_until([&] { return !audio.take_microphone_packets().empty(); }));
    }
}

TEST_F(CallAudioPipelines, MicrophoneThatCannotStartIsTriedAgainEachTime) {
    // One source names an unknown element; the other is a valid chain whose file does not exist,
    // so it can only fail once it runs.
    for (const char* source : {"no_such_audio_source", "filesrc location=/nonexistent/orvo ! wavparse"}) {
        SCOPED_TRACE(source);
        CallAudio audio(test_audio(source, "fakesink"));
        // Three steps in a row each try again and fail again, leaving no microphone behind.
        for (int frame = 0; frame < 3; ++frame) {
            EXPECT_TRUE(audio.take_microphone_packets().empty());
            EXPECT_FALSE(audio.has_microphone());
        }
    }
}

TEST_F(CallAudioPipelines, SilenceIsNotSpeaking) {
    CallAudio audio(test_audio("audiotestsrc is-live=true wave=silence", "fakesink"));
    std::size_t packets = 0;
    ASSERT_TRUE(wait_until([&] {
        packets += audio.take_microphone_packets().size();
        return packets >= 15;  // 300 ms of audio measured
    }));
    // The silent source must stay below the speaking threshold, with a level under -50 dB.
    EXPECT_FALSE(audio.microphone_speaking());
    EXPECT_LT(audio.microphone_level_db(), -50.0);
}

TEST_F(CallAudioPipelines, TwoSendersAreMixedAtTheirOwnPitch) {
    Sender low{"u_low", CallAudio(test_audio(tone_source(440), "fakesink"))};
    Sender high{"u_high", CallAudio(test_audio(tone_source(660), "fakesink"))};
    const auto mixed = temp_file("mixed.raw");
    CallAudio receiver(test_audio("audiotestsrc is-live=true wave=silence",
                                  "audio/x-raw,format=S16LE,rate=48000,channels=1 ! filesink location=" + mixed.string()));
    bool both_speaking = false;
    // Latches true once any single step saw both senders speaking at the same time.
    run_call({&low, &high}, receiver, 1300ms,
             [&] { both_speaking = both_speaking || (receiver.speaking("u_low") && receiver.speaking("u_high")); });
    EXPECT_TRUE(both_speaking);
    // With 20 ms packets, as the silence test's 15 packets for 300 ms imply, 1.3 s is about 65
    // packets per sender.
    EXPECT_GE(receiver.played("u_low"), 50u);
    EXPECT_GE(receiver.played("u_high"), 50u);
    EXPECT_EQ(receiver.played("u_nobody"), 0u);

    // Silence from both, then the speaking state goes once its hang time has passed.
    EXPECT_TRUE(wait_until([&] {
        // Empty steps let the hang time run out with no new audio arriving.
        receiver.play({});
        return !receiver.speaking("u_low") && !receiver.speaking("u_high");
    }));
    receiver.release_all();
    EXPECT_EQ(receiver.played("u_low"), 0u) << "counters start again with the next playback";

    std::vector<std::int16_t> samples = read_samples(mixed);
    // 43200 samples at 48000 per second is 0.9 s.
    ASSERT_GE(samples.size(), 43200u) << "at least 0.9 s of output";
    // Half a second from the middle of the call, with both senders running.
    std::vector<std::int16_t> window(samples.begin() + 19200, samples.begin() + 43200);
    const double p440 = tone_power(window, 440), p660 = tone_power(window, 660);
    // Each test frequency lies between, around or at an octave of the two tones, and both tones
    // must carry over 20 times its power.
    for (double off : {220.0, 330.0, 400.0, 480.0, 550.0, 600.0, 720.0, 880.0}) {
        SCOPED_TRACE(testing::Message() << off << " Hz");
        EXPECT_GT(p440, 20 * tone_power(window, off));
        EXPECT_GT(p660, 20 * tone_power(window, off));
    }
    // A power ratio within 10 dB either way, e.g. p440 / p660 = 5 gives about 7 dB.
    EXPECT_LT(std::abs(10 * std::log10(p440 / p660)), 10.0) << "both tones at a similar level";
}

TEST_F(CallAudioPipelines, PlaybackStartsWithTheFirstPacketAndNotBefore) {
    CallAudio receiver(test_audio("audiotestsrc is-live=true", "fakesink sync=true"));
    // Neither a step with no frames nor a frame with an empty payload may build the playback
    // pipeline.
    receiver.play({});
    MediaFrame empty;
    empty.sender = "u_a";
    receiver.play({empty});
    EXPECT_FALSE(receiver.has_playback()) << "an empty payload starts nothing";

    Sender sender{"u_a", CallAudio(test_audio(tone_source(440), "fakesink"))};
    run_call({&sender}, receiver, 200ms);
    EXPECT_TRUE(receiver.has_playback());
    EXPECT_GT(receiver.played("u_a"), 0u);
}

TEST_F(CallAudioPipelines, UndecodablePacketsFromOneSenderLeaveTheOthersPlaying) {
    CallAudio receiver(test_audio("audiotestsrc is-live=true", "fakesink sync=true"));
    Sender good{"u_good", CallAudio(test_audio(tone_source(440), "fakesink"))};
    std::uint64_t bad_sequence = 0;
    bool good_speaking = false;
    const auto end = Clock::now() + 800ms;
    while (Clock::now() < end) {
        std::vector<MediaFrame> frames;
        good.capture_into(frames);
        // Three malformed payloads per step, all from u_bad, each with its own rising sequence
        // number.
        for (std::vector<std::uint8_t> junk : {std::vector<std::uint8_t>(60, 0xff), std::vector<std::uint8_t>{0x03},
                                               std::vector<std::uint8_t>(1275, 0x5a)}) {
            MediaFrame frame;
            frame.sender = "u_bad";
            frame.sequence = bad_sequence++;
            frame.payload = std::move(junk);
            frames.push_back(std::move(frame));
        }
        receiver.play(frames);
        good_speaking = good_speaking || receiver.speaking("u_good");
        std::this_thread::sleep_for(5ms);
    }
    // Playback for u_good must keep going beside the bad sender, with at least 25 packets in 0.8
    // s.
    EXPECT_GE(receiver.played("u_good"), 25u);
    EXPECT_TRUE(good_speaking);
    EXPECT_FALSE(receiver.speaking("u_bad"));
}

TEST_F(CallAudioPipelines, PlaybackWithoutAnOutputDropsFramesAndTriesAgain) {
    // The unknown sink element means playback can never be built; every step tries again and drops
    // its frames.
    CallAudio receiver(test_audio("audiotestsrc is-live=true", "no_such_audio_sink"));
    Sender sender{"u_a", CallAudio(test_audio(tone_source(440), "fakesink"))};
    run_call({&sender}, receiver, 200ms);
    EXPECT_FALSE(receiver.has_playback());
    EXPECT_EQ(receiver.played("u_a"), 0u);
    // Proves frames were offered, so the zero count comes from the missing output and not from an
    // idle sender.
    EXPECT_GT(sender.sequence, 0u) << "the sender did send";
}

TEST_F(CallAudioPipelines, EchoCancellingLowersTheOutputHeardByTheMicrophone) {
    if (!chat::gstreamer_has_element("webrtcdsp") || !chat::gstreamer_has_element("webrtcechoprobe"))
        GTEST_SKIP() << "webrtcdsp and webrtcechoprobe (gstreamer1.0-plugins-bad) are not installed: "
                        "no echo cancelling to test";
    Sender far{"u_far", CallAudio(test_audio(tone_source(440), "fakesink"))};
    // Indexed by the bool: [0] without cancelling, [1] with it.
    double echo_db[2] = {0, 0};
    for (bool cancelling : {false, true}) {
        SCOPED_TRACE(cancelling ? "cancelling" : "not cancelling");
        // The output goes straight back into the microphone, as loudspeakers next to it would.
        const std::string channel = std::string("orvo_echo_") + (cancelling ? "on" : "off");
        // interaudiosink and interaudiosrc on the same channel send the playback straight into the
        // microphone.
        CallAudio near(test_audio("interaudiosrc channel=" + channel, "interaudiosink channel=" + channel, cancelling));
        // The microphone runs before anything plays, as in a call: the loop then holds no backlog
        // of earlier output that would delay the echo.
        ASSERT_TRUE(wait_until([&] { return !near.take_microphone_packets().empty(); }));
        double sum = 0;
        int count = 0;
        // Only the last 400 ms of the 1000 ms call are averaged.
        const auto measuring_from = Clock::now() + 600ms;
        run_call({&far}, near, 1000ms, [&] {
            near.take_microphone_packets();
            // Levels that are not finite are skipped, and very low ones are clamped at -100 dB so
            // one near-silent step cannot dominate the average.
            if (Clock::now() >= measuring_from && std::isfinite(near.microphone_level_db())) {
                sum += std::max(near.microphone_level_db(), -100.0);
                ++count;
            }
        });
        EXPECT_EQ(near.microphone_cancels_echo(), cancelling);
        ASSERT_GT(count, 0);
        echo_db[cancelling] = sum / count;
    }
    EXPECT_GT(echo_db[0], -35.0) << "the loop carries the far end's voice back";
    // Cancelling must cut the echo by more than 20 dB.
    EXPECT_LT(echo_db[1], echo_db[0] - 20.0) << "without " << echo_db[0] << " dB, with " << echo_db[1] << " dB";
}

}  // namespace
