// Call audio without GStreamer running: the device settings and the descriptions they go into,
// the jitter buffer's order and timeline, and the speaking state's threshold and hang time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "call/audio/audio_descriptions.h"
#include "call/audio/audio_devices.h"
#include "call/audio/audio_jitter_buffer.h"
#include "call/audio/speaking_meter.h"

namespace {

using chat::AudioDevices;
using chat::AudioJitterBuffer;
using chat::SpeakingMeter;
using namespace std::chrono_literals;

// Null, empty and whitespace-only values fall back to the automatic elements; any other value is
// trimmed at both ends and otherwise kept as given, even a chain containing '!'. Microphone and
// sink fall back independently.
TEST(AudioDeviceSettings, UnsetOrBlankMeansTheAutomaticElements) {
    struct Case {
        const char* microphone;
        const char* sink;
        AudioDevices expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, {"autoaudiosrc", "autoaudiosink"}},
        {"", "", {"autoaudiosrc", "autoaudiosink"}},
        {"  ", "\t\n", {"autoaudiosrc", "autoaudiosink"}},
        {"audiotestsrc is-live=true freq=440 wave=sine", "fakesink",
         {"audiotestsrc is-live=true freq=440 wave=sine", "fakesink"}},
        {" pulsesrc device=mic0 ", nullptr, {"pulsesrc device=mic0", "autoaudiosink"}},
        {nullptr, "audioconvert ! filesink location=/tmp/out.raw",
         {"autoaudiosrc", "audioconvert ! filesink location=/tmp/out.raw"}},
    };
    for (const Case& c : cases) {
        // A null value is printed as (unset), because streaming a null char pointer is undefined.
        SCOPED_TRACE(testing::Message() << (c.microphone ? c.microphone : "(unset)") << " / "
                                        << (c.sink ? c.sink : "(unset)"));
        EXPECT_EQ(chat::audio_devices_from(c.microphone, c.sink), c.expected);
    }
}

// This test changes the process environment, so the original values are saved first and put back
// afterwards, unset again if they were unset.
TEST(AudioDeviceSettings, AreReadFromTheEnvironment) {
    auto saved = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    auto restore = [](const char* name, const std::optional<std::string>& value) {
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    };
    const auto microphone = saved("ORVO_CHAT_MICROPHONE_SOURCE");
    const auto sink = saved("ORVO_CHAT_AUDIO_SINK");
    setenv("ORVO_CHAT_MICROPHONE_SOURCE", "audiotestsrc is-live=true", 1);
    unsetenv("ORVO_CHAT_AUDIO_SINK");
    // An unset sink falls back to autoaudiosink.
    EXPECT_EQ(chat::audio_devices_from_environment(), (AudioDevices{"audiotestsrc is-live=true", "autoaudiosink"}));
    setenv("ORVO_CHAT_AUDIO_SINK", "fakesink", 1);
    // A microphone variable that is set but empty counts as blank and falls back to autoaudiosrc.
    setenv("ORVO_CHAT_MICROPHONE_SOURCE", "", 1);
    EXPECT_EQ(chat::audio_devices_from_environment(), (AudioDevices{"autoaudiosrc", "fakesink"}));
    restore("ORVO_CHAT_MICROPHONE_SOURCE", microphone);
    restore("ORVO_CHAT_AUDIO_SINK", sink);
}

TEST(AudioDescriptions, PutTheConfiguredDevicesAtTheirEnds) {
    // A default AudioDevices stands for the automatic source and sink.
    const AudioDevices automatic;
    const AudioDevices test{"audiotestsrc is-live=true freq=440", "fakesink sync=true"};
    // Tones are eight buffers at volume 0.3 played into the configured sink; the join tone comes
    // out at 523 Hz and the leave tone at 784 Hz.
    EXPECT_EQ(chat::tone_description(automatic, chat::kJoinToneHz),
              "audiotestsrc num-buffers=8 freq=523 volume=0.3 ! audioconvert ! autoaudiosink");
    EXPECT_EQ(chat::tone_description(test, chat::kLeaveToneHz),
              "audiotestsrc num-buffers=8 freq=784 volume=0.3 ! audioconvert ! fakesink sync=true");

    // GStreamer's level interval is in nanoseconds, so a level is posted every 50 ms.
    const std::string level = "level name=level post-messages=true interval=50000000";
    // Without a probe name the chain runs source, conversion to 48 kHz mono, level, Opus encoding,
    // then an appsink that holds at most 8 buffers and drops the oldest when full.
    EXPECT_EQ(chat::microphone_description(automatic, ""),
              "autoaudiosrc ! audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=1 ! " + level +
                  " ! opusenc ! appsink name=sink sync=false max-buffers=8 drop=true");
    // A probe name adds webrtcdsp tied to that probe, plus another audioconvert before level.
    EXPECT_EQ(chat::microphone_description(test, "probe7"),
              "audiotestsrc is-live=true freq=440 ! audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=1 "
              "! webrtcdsp probe=probe7 ! audioconvert ! " +
                  level + " ! opusenc ! appsink name=sink sync=false max-buffers=8 drop=true");

    const std::string plain = chat::playback_output_description(test, "");
    const std::string probed = chat::playback_output_description(test, "probe7");
    for (const std::string* output : {&plain, &probed}) {
        EXPECT_NE(output->find("audiomixer name=mix"), std::string::npos) << *output;
        EXPECT_TRUE(output->ends_with("! audioconvert ! audioresample ! fakesink sync=true")) << *output;
    }
    EXPECT_EQ(plain.find("webrtcechoprobe"), std::string::npos);
    // The echo probe appears only when a probe is named, and it comes after the mixer.
    EXPECT_LT(probed.find("audiomixer"), probed.find("webrtcechoprobe name=probe7"));

    const std::string branch = chat::playback_branch_description();
    EXPECT_TRUE(branch.starts_with("appsrc name=src is-live=true format=time ! opusdec ! audioconvert ! audioresample"))
        << branch;
    EXPECT_TRUE(branch.ends_with(level)) << branch;
}

// One step of a jitter buffer script: push a packet, or release at a running time and compare.
struct Released {
    // The script sets this byte to the packet's sequence, so it names the released packet.
    std::uint8_t marker;  // the packet's payload byte
    std::uint64_t pts_ms;
    bool discont;
    bool operator==(const Released&) const = default;
};

struct Step {
    enum { push, release } op;
    std::uint64_t value;  // sequence, or running time in ms
    bool accepted = true;
    std::vector<Released> released = {};
};

std::ostream& operator<<(std::ostream& out, const Released& r) {
    return out << "{" << int(r.marker) << " @" << r.pts_ms << (r.discont ? " discont" : "") << "}";
}

// accepted is what push must return; a refused packet also counts in dropped().
Step push(std::uint64_t sequence, bool accepted = true) { return {Step::push, sequence, accepted}; }
Step release(std::uint64_t now_ms, std::vector<Released> released) {
    return {Step::release, now_ms, true, std::move(released)};
}

// Each packet after the first is timed 20 ms after the one before. A new timeline starts 40 ms
// past the release time with the newest packet, marked discont: 6 comes out at 1040 for a release
// at 1000. Falling behind restarts it: at 500 the next slot, 60, is already past, so 5 starts at
// 540 and 2 to 4 are dropped.
TEST(AudioJitterBuffer, OrdersBySequenceNeverWaitsAndKeepsItsTimelineAhead) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // Expected dropped() total, covering refused pushes and discarded packets. In the burst,
        // the release at 10 gives 2, 3, 4 at 60, 80, 100 and keeps the newest three, 9, 10, 11, so
        // 5 to 8 are dropped; the refused repeat of 6 brings the total to 5.
        std::uint64_t dropped = 0;
    };
    // Defaults: a new timeline starts 40 ms ahead; 3 packets may go beyond that, 3 more are held.
    const std::vector<Case> cases = {
        {"a new timeline starts ahead of now with the newest packet",
         {push(5), push(6), release(1000, {{6, 1040, true}})},
         1},
        {"held packets come out in order",
         {push(1), release(0, {{1, 40, true}}), push(4), push(2), push(3),
          release(10, {{2, 60, false}, {3, 80, false}, {4, 100, false}})}},
        {"a gap in the numbers is not waited for",
         {push(1), release(0, {{1, 40, true}}), push(10), push(14), release(10, {{10, 60, false}, {14, 80, false}})}},
        {"late and repeated packets are dropped",
         {push(5), release(0, {{5, 40, true}}), push(5, false), push(4, false), push(6),
          release(20, {{6, 60, false}})},
         2},
        {"the timeline goes on while it is ahead",
         {push(1), release(0, {{1, 40, true}}), push(2), release(20, {{2, 60, false}}), push(3),
          release(55, {{3, 80, false}})}},
        {"after falling behind the newest packet starts again",
         {push(1), release(0, {{1, 40, true}}), push(2), push(3), push(4), push(5), release(500, {{5, 540, true}})},
         3},
        {"nothing to release keeps nothing", {release(0, {}), push(1), release(100, {{1, 140, true}})}},
        {"a burst queues a few ahead, holds a few and drops the oldest rest",
         {push(1), release(0, {{1, 40, true}}), push(2), push(3), push(4), push(5), push(6), push(7), push(8), push(9),
          push(10), push(11), release(10, {{2, 60, false}, {3, 80, false}, {4, 100, false}}), push(6, false),
          release(70, {{9, 120, false}, {10, 140, false}, {11, 160, false}})},
         5},
        {"sequence 0 is a sender starting over",
         {push(50), release(0, {{50, 40, true}}), push(0), push(1), release(20, {{0, 60, false}, {1, 80, false}})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioJitterBuffer buffer;
        int index = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(testing::Message() << "step " << index++);
            if (step.op == Step::push) {
                // The payload is the sequence's low byte, so each release shows which packet came
                // out.
                EXPECT_EQ(buffer.push(step.value, {static_cast<std::uint8_t>(step.value)}), step.accepted);
                continue;
            }
            std::vector<Released> got;
            // release takes a running time in nanoseconds, and each pts is turned back into whole
            // milliseconds.
            for (const auto& packet : buffer.release(step.value * 1'000'000))
                got.push_back({packet.payload.at(0), packet.pts_ns / 1'000'000, packet.discont});
            EXPECT_EQ(got, step.released);
        }
        EXPECT_EQ(buffer.dropped(), c.dropped);
    }
}

// An empty payload is refused and still counted as dropped.
TEST(AudioJitterBuffer, DropsEmptyPackets) {
    AudioJitterBuffer buffer;
    EXPECT_FALSE(buffer.push(3, {}));
    EXPECT_TRUE(buffer.release(0).empty());
    EXPECT_EQ(buffer.dropped(), 1u);
}

// Speaking needs a level strictly above -50 dB, so exactly -50 is quiet. It lasts until 300 ms
// after that observation, so 299 ms is still speaking and 300 ms is not. level_db reports the last
// observed value either way.
TEST(SpeakingMeter, LoudAboveMinus50DecibelsHeldFor300Milliseconds) {
    struct Case {
        double rms_db;
        std::chrono::milliseconds asked_after;
        bool speaking;
    };
    const Case cases[] = {
        {-20.0, 0ms, true},   {-49.9, 299ms, true}, {-20.0, 300ms, false},
        {-50.0, 0ms, false},  {-70.0, 0ms, false},  {-700.0, 0ms, false},
    };
    const auto t0 = SpeakingMeter::Clock::now();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rms_db << " dB asked " << c.asked_after.count() << " ms later");
        SpeakingMeter meter;
        // A new meter is quiet before any observation.
        EXPECT_FALSE(meter.speaking(t0));
        meter.observe(c.rms_db, t0);
        EXPECT_EQ(meter.speaking(t0 + c.asked_after), c.speaking);
        EXPECT_EQ(meter.level_db(), c.rms_db);
    }
}

// Only loud observations restart the hang time: the quiet one at 100 ms leaves it ending at 300
// ms, and the loud one at 400 ms makes the meter speak again 250 ms later.
TEST(SpeakingMeter, QuietMomentsDoNotEndTheHangTimeEarly) {
    SpeakingMeter meter;
    const auto t0 = SpeakingMeter::Clock::now();
    meter.observe(-30.0, t0);
    meter.observe(-80.0, t0 + 100ms);
    EXPECT_TRUE(meter.speaking(t0 + 250ms));
    EXPECT_FALSE(meter.speaking(t0 + 350ms));
    meter.observe(-30.0, t0 + 400ms);
    EXPECT_TRUE(meter.speaking(t0 + 650ms));
}

}  // namespace
