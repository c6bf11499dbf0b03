#pragma once

// The launch descriptions of the call's audio pipelines, with the configured devices in place of
// the automatic ones.
//
//   microphone  SOURCE ! convert, resample to 48 kHz mono ! [echo canceller] ! level "level"
//               ! opusenc ! app sink "sink" (8 packets kept, older dropped)
//   output      every sender's branch meets in audiomixer "mix" (live even with no one in it)
//               ! [echo probe] ! convert, resample ! SINK
//   branch      app source "src" ! opusdec ! convert, resample ! level "level" (one per sender)
//   tone        8 buffers of a sine at 30% volume ! SINK

#include <string>
#include <string_view>

#include "call/audio/audio_devices.h"

namespace chat {

inline constexpr int kJoinToneHz = 523;
inline constexpr int kLeaveToneHz = 784;
// Level messages come this often from the microphone and from each sender's branch.
inline constexpr long long kLevelIntervalNs = 50'000'000;

// `echo_probe` names the output's echo probe the canceller listens to; empty: no echo canceller.
std::string microphone_description(const AudioDevices& devices, std::string_view echo_probe);
// `echo_probe` names the echo probe to put before the sink; empty: none.
std::string playback_output_description(const AudioDevices& devices, std::string_view echo_probe);
std::string playback_branch_description();
std::string tone_description(const AudioDevices& devices, int frequency_hz);

}  // namespace chat
