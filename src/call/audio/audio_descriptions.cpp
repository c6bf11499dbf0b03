#include "call/audio/audio_descriptions.h"

namespace chat {

namespace {

// What the mixer works in: the rate and channels of the microphone and of Opus on the wire.
constexpr std::string_view kMixCaps = "audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1";

std::string level(std::string_view name) {
    return "level name=" + std::string(name) + " post-messages=true interval=" + std::to_string(kLevelIntervalNs);
}

}  // namespace

std::string microphone_description(const AudioDevices& devices, std::string_view echo_probe) {
    std::string text = devices.microphone_source + " ! audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=1";
    if (!echo_probe.empty()) text += " ! webrtcdsp probe=" + std::string(echo_probe) + " ! audioconvert";
    return text + " ! " + level("level") + " ! opusenc ! appsink name=sink sync=false max-buffers=8 drop=true";
}

std::string playback_output_description(const AudioDevices& devices, std::string_view echo_probe) {
    // The mixer runs live on the clock even while no one is heard, so every branch's time stamps
    // meet a running timeline and the echo probe always has the output to listen to.
    std::string text = "audiomixer name=mix force-live=true ! " + std::string(kMixCaps);
    if (!echo_probe.empty()) text += " ! webrtcechoprobe name=" + std::string(echo_probe);
    return text + " ! audioconvert ! audioresample ! " + devices.audio_sink;
}

std::string playback_branch_description() {
    return "appsrc name=src is-live=true format=time ! opusdec ! audioconvert ! audioresample ! " +
           std::string(kMixCaps) + " ! " + level("level");
}

std::string tone_description(const AudioDevices& devices, int frequency_hz) {
    return "audiotestsrc num-buffers=8 freq=" + std::to_string(frequency_hz) + " volume=0.3 ! audioconvert ! " +
           devices.audio_sink;
}

}  // namespace chat
