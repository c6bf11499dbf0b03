/*
 * Resolves the microphone and output element descriptions from two setting values. It trims
 * surrounding blanks and falls back to the automatic elements when a value is unset or blank.
 */
#include "call/audio/audio_devices.h"

#include <cstdlib>

namespace chat {

namespace {

std::string setting_or(const char* value, std::string_view fallback) {
    std::string_view text = value ? value : "";
    constexpr std::string_view kBlank = " \t\r\n";
    const auto first = text.find_first_not_of(kBlank);
    if (first == std::string_view::npos) return std::string(fallback);
    // Trims spaces, tabs and line breaks at both ends, so "  foo \n" gives "foo".
    return std::string(text.substr(first, text.find_last_not_of(kBlank) - first + 1));
}

}  // namespace

AudioDevices audio_devices_from(const char* microphone_source, const char* audio_sink) {
    return AudioDevices{setting_or(microphone_source, kAutoMicrophoneSource), setting_or(audio_sink, kAutoAudioSink)};
}

AudioDevices audio_devices_from_environment() {
    return audio_devices_from(std::getenv(kMicrophoneSourceSetting.data()), std::getenv(kAudioSinkSetting.data()));
}

}  // namespace chat
