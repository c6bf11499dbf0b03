#pragma once

// The sound of one call: the microphone, encoded to Opus packets for the send step, and the
// playback of what the others say. Each sender gets a branch of its own (app source, Opus
// decoder, level meter) behind a small jitter buffer, and all branches meet in one mixer in front
// of the audio output, so two people speaking at once are heard at once. When GStreamer has the
// elements for it, the microphone runs through an echo canceller (with noise suppression) that
// listens to the output, so a person on loudspeakers is not heard back by the others.
//
// All of it runs on the UI thread, without waiting; GStreamer's own threads do the streaming.
// Each media step while in a call:
//   - the microphone: release_microphone() while muted, deafened or not permitted; otherwise
//     take_microphone_packets() and hand each packet to the send step;
//   - the playback: play() with the accepted audio frames (none while deafened), every step.
// release_all() when the call is over.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "call/audio/audio_devices.h"
#include "call/media_frame.h"

namespace chat {

struct CallAudioOptions {
    AudioDevices devices;
    // Cancel the output's echo in the microphone (and suppress noise) when webrtcdsp and
    // webrtcechoprobe exist.
    bool echo_cancellation = true;
};

class CallAudio {
public:
    // Starts GStreamer if needed. Without GStreamer nothing is captured or played.
    explicit CallAudio(CallAudioOptions options = {});
    ~CallAudio();  // release_all()
    CallAudio(const CallAudio&) = delete;
    CallAudio& operator=(const CallAudio&) = delete;

    // Every Opus packet (48 kHz mono) captured since the last call, oldest first; at most 8 wait,
    // older ones are dropped. Starts the capture when there is none; when it cannot start, or has
    // failed since, there is none and the next call tries again.
    std::vector<std::vector<std::uint8_t>> take_microphone_packets();
    void release_microphone();
    bool has_microphone() const;
    // Whether the running capture goes through the echo canceller.
    bool microphone_cancels_echo() const;

    // Hands received audio frames to their senders' branches and pushes what is due to the
    // mixer. Call it every media step, also with no frames, so held packets go out on time.
    // Frames with an empty payload are dropped. The playback starts with the first frame; when it
    // cannot, the frames are dropped and the next frame tries again. It then lives until
    // release_all().
    void play(const std::vector<MediaFrame>& audio_frames);
    bool has_playback() const;

    // The capture, then the playback (end of stream, stopped); counters start again at 0.
    void release_all();

    // Loud enough to count as speaking within the last 300 ms: the local microphone (false
    // without a capture), or one sender's decoded audio.
    bool microphone_speaking() const;
    bool speaking(std::string_view sender) const;
    // The microphone's last RMS level in dB after echo cancelling; -infinity without a capture.
    double microphone_level_db() const;
    // Packets of `sender` pushed to the playback since it started.
    std::uint64_t played(std::string_view sender) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace chat
