/*
 * Plays join and leave tones as standalone GStreamer pipelines, each owned by a CallTonePipeline
 * whose destructor stops and unrefs it. Strong references live only in a process-wide registry
 * guarded by a mutex. A detached thread per tone removes it after kToneLife, and stop_call_tones
 * empties the registry at once; whichever holds the last shared_ptr runs the destructor on its own
 * thread.
 */
#include "call/audio/call_tone.h"

#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "call/audio/audio_descriptions.h"

namespace chat {

class CallTonePipeline {
public:
    explicit CallTonePipeline(GstElement* pipeline) : m_pipeline(pipeline) {}
    // Stops the pipeline before releasing it, so its streaming threads end before the element
    // goes.
    ~CallTonePipeline() {
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        gst_object_unref(m_pipeline);
    }
    CallTonePipeline(const CallTonePipeline&) = delete;
    CallTonePipeline& operator=(const CallTonePipeline&) = delete;

private:
    GstElement* m_pipeline;
};

namespace {

constexpr std::chrono::milliseconds kToneLife{260};

// The only strong references to playing tones. Never destroyed, so a clean-up thread that
// outlives main() still finds it.
struct PlayingTones {
    std::mutex mutex;
    std::vector<std::shared_ptr<CallTonePipeline>> tones;
};

PlayingTones& playing_tones() {
    static auto* tones = new PlayingTones;
    return *tones;
}

void forget(const std::shared_ptr<CallTonePipeline>& tone) {
    PlayingTones& playing = playing_tones();
    std::lock_guard lock(playing.mutex);
    // Does nothing when stop_call_tones already took the tone.
    std::erase(playing.tones, tone);
}

}  // namespace

std::weak_ptr<CallTonePipeline> play_call_tone(const AudioDevices& devices, CallTone tone) {
    if (!gst_is_initialized()) return {};
    const int frequency = tone == CallTone::join ? kJoinToneHz : kLeaveToneHz;
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(tone_description(devices, frequency).c_str(), &error);
    if (error) {
        g_error_free(error);
        if (pipeline) gst_object_unref(pipeline);
        return {};
    }
    if (!pipeline) return {};
    auto playing = std::make_shared<CallTonePipeline>(pipeline);
    // On failure the only shared_ptr dies on return, and its destructor stops and releases the
    // pipeline.
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return {};
    std::weak_ptr<CallTonePipeline> weak = playing;
    {
        PlayingTones& tones = playing_tones();
        std::lock_guard lock(tones.mutex);
        tones.tones.push_back(std::move(playing));
    }
    std::thread([weak] {
        std::this_thread::sleep_for(kToneLife);
        if (std::shared_ptr<CallTonePipeline> tone = weak.lock()) forget(tone);
        // The last reference goes here: the pipeline is set to NULL and dropped on this thread.
    }).detach();
    return weak;
}

void stop_call_tones() {
    std::vector<std::shared_ptr<CallTonePipeline>> stopping;
    {
        PlayingTones& tones = playing_tones();
        std::lock_guard lock(tones.mutex);
        // The tones are swapped out under the lock, and their destructors run when `stopping`
        // leaves scope, after the lock is released.
        stopping.swap(tones.tones);
    }
}

}  // namespace chat
