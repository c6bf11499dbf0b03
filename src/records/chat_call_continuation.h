#pragma once

#include <string>

namespace chat {

// Which media an ongoing call carries.
struct RealtimeMediaFacets {
    bool microphone = false;
    bool camera = false;
    bool screen_share = false;
    bool share_audio = false;

    bool operator==(const RealtimeMediaFacets&) const = default;
};

// What the user asked of the call's controls.
struct RealtimeControlIntent {
    bool microphone_muted = false;
    bool camera_muted = false;
    bool screen_share_paused = false;
    bool share_audio_muted = false;

    bool operator==(const RealtimeControlIntent&) const = default;
};

// Snapshot of the call the local user is in, handed to the toolkit's continuity hooks and
// read back from them.
struct ChatCallContinuation {
    std::string workspace_id;
    std::string channel_id;
    RealtimeMediaFacets media;
    RealtimeControlIntent controls;

    bool operator==(const ChatCallContinuation&) const = default;
};

}
