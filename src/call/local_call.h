#pragma once

// What the local user is doing in a call right now. Every change is also published into the
// document as a chat action; this record itself is never persisted.

#include <optional>
#include <string>

namespace chat {

struct CallOverlayState {
    bool expanded = false;
    bool participants_open = false;
};

struct LocalCall {
    bool in_call = false;
    std::string channel;  // the voice channel, meaningful only while in call
    bool muted = false;
    bool deafened = false;
    bool audio_only = false;
    bool sharing = false;
    CallOverlayState overlay;
};

struct CallState {
    LocalCall local;
    std::optional<std::string> notice;  // one line in the call overlay
    bool screen_share_announcement_pending = false;
};

}  // namespace chat
