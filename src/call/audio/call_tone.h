#pragma once

// The short tones that mark joining (523 Hz) and leaving (784 Hz) a call.

#include <memory>

#include "call/audio/audio_devices.h"

namespace chat {

enum class CallTone { join, leave };

class CallTonePipeline;

// Plays the tone on the configured output and returns at once. Nothing plays when GStreamer has
// not started or the tone's pipeline cannot be built. A short-lived thread stops and drops the
// pipeline 260 ms later; it holds only a weak reference, so a tone already ended by
// stop_call_tones() is left alone. The caller need not keep the result: it only observes the tone
// (expired once the pipeline is gone).
std::weak_ptr<CallTonePipeline> play_call_tone(const AudioDevices& devices, CallTone tone);
// Stops every tone still playing (at shutdown).
void stop_call_tones();

}  // namespace chat
