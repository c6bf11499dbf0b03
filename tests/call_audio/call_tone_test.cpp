// The join and leave tones: played on the configured output, gone about 260 ms later without
// anyone keeping them.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "call/audio/call_tone.h"
#include "call/audio/gstreamer_setup.h"

namespace {

using chat::AudioDevices;
using chat::CallTone;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long the tone's pipeline lived, or nothing when it outlived `limit`.
std::optional<Clock::duration> lifetime(const std::weak_ptr<chat::CallTonePipeline>& tone, Clock::time_point started,
                                        Clock::duration limit = 2s) {
    // Polls every 2 ms until the weak pointer expires; `started` is taken before the play call, so
    // the lifetime includes building the pipeline.
    while (!tone.expired()) {
        if (Clock::now() - started > limit) return std::nullopt;
        std::this_thread::sleep_for(2ms);
    }
    return Clock::now() - started;
}

TEST(CallTones, PlayThenAreGoneAbout260MillisecondsLater) {
    ASSERT_TRUE(chat::start_gstreamer());
    // sync=true makes fakesink consume at clock pace, so the tone takes its real playing time
    // instead of finishing at once.
    const AudioDevices devices{"audiotestsrc", "fakesink sync=true"};
    for (CallTone kind : {CallTone::join, CallTone::leave}) {
        SCOPED_TRACE(kind == CallTone::join ? "join" : "leave");
        const auto started = Clock::now();
        // Only a weak pointer comes back; the tone's pipeline lives on without the caller holding
        // it.
        auto tone = chat::play_call_tone(devices, kind);
        EXPECT_FALSE(tone.expired()) << "the tone is playing";
        auto lived = lifetime(tone, started);
        ASSERT_TRUE(lived) << "the tone's pipeline was never dropped";
        // At least 250 ms, and well under a second.
        EXPECT_GE(*lived, 250ms);
        EXPECT_LT(*lived, 1000ms);
    }
}

TEST(CallTones, OverlappingTonesEachEndOnTheirOwn) {
    ASSERT_TRUE(chat::start_gstreamer());
    const AudioDevices devices{"audiotestsrc", "fakesink sync=true"};
    const auto started = Clock::now();
    auto first = chat::play_call_tone(devices, CallTone::join);
    std::this_thread::sleep_for(100ms);
    // Started 100 ms into the first tone, so the two overlap.
    auto second = chat::play_call_tone(devices, CallTone::leave);
    // The first tone must end on its own while the second is still playing.
    ASSERT_TRUE(lifetime(first, started));
    EXPECT_FALSE(second.expired()) << "the later tone still plays";
    ASSERT_TRUE(lifetime(second, started));
}

TEST(CallTones, StoppedTonesAreLeftAloneByTheirCleanUp) {
    ASSERT_TRUE(chat::start_gstreamer());
    auto tone = chat::play_call_tone({"audiotestsrc", "fakesink sync=true"}, CallTone::join);
    ASSERT_FALSE(tone.expired());
    // Drops every playing tone at once, before its timed clean-up would run.
    chat::stop_call_tones();
    EXPECT_TRUE(tone.expired());
    std::this_thread::sleep_for(300ms);  // the clean-up thread wakes and finds nothing to do
}

TEST(CallTones, AnOutputThatCannotBeBuiltPlaysNothing) {
    ASSERT_TRUE(chat::start_gstreamer());
    // A sink that cannot be built gives back an already expired pointer.
    EXPECT_TRUE(chat::play_call_tone({"audiotestsrc", "no_such_audio_sink"}, CallTone::join).expired());
}

}  // namespace
