#pragma once

// Which GStreamer elements stand for the microphone and the audio output. People with unusual
// devices, and tests, name them with two settings; each holds an element description (one
// element or a short chain, as gst-launch takes it).

#include <string>
#include <string_view>

namespace chat {

inline constexpr std::string_view kMicrophoneSourceSetting = "ORVO_CHAT_MICROPHONE_SOURCE";
inline constexpr std::string_view kAudioSinkSetting = "ORVO_CHAT_AUDIO_SINK";
inline constexpr std::string_view kAutoMicrophoneSource = "autoaudiosrc";
inline constexpr std::string_view kAutoAudioSink = "autoaudiosink";

struct AudioDevices {
    std::string microphone_source{kAutoMicrophoneSource};
    std::string audio_sink{kAutoAudioSink};
    bool operator==(const AudioDevices&) const = default;
};

// The devices the two setting values name; an unset (null), empty or blank value means the
// automatic element.
AudioDevices audio_devices_from(const char* microphone_source, const char* audio_sink);
// The same, read from ORVO_CHAT_MICROPHONE_SOURCE and ORVO_CHAT_AUDIO_SINK.
AudioDevices audio_devices_from_environment();

}  // namespace chat
