/*
 * Stamps outgoing units with the shared sequence counter and a time stamp derived from it.
 * Incoming frames are filtered by sender and by per-(sender, kind) order, then sorted by kind.
 * reset returns both sides to the start, so the first frame sent afterwards has sequence 0 and a
 * zero time stamp, which receivers accept as starting over.
 */
#include "call/media_steps.h"

#include <string>

namespace chat {

std::string_view media_kind_name(MediaKind kind) {
    switch (kind) {
        case MediaKind::audio: return "Microphone";
        case MediaKind::camera: return "Camera";
        case MediaKind::screen: return "Screen sharing";
    }
    // Reached only for a value outside the three named kinds.
    return "Media";
}

MediaTime media_time_stamp(MediaKind kind, std::uint64_t counter) {
    const std::uint64_t step_ms = kind == MediaKind::audio ? 20 : 33;
    // Audio counter 50 is 1000 ms, or {1 s, 0 ns}; camera counter 3 is 99 ms.
    const std::uint64_t ms = counter > UINT64_MAX / step_ms ? UINT64_MAX : counter * step_ms;
    return media_time_from_ms(ms);
}

MediaSendResult MediaSteps::send(MediaService& media, const std::string& sender, MediaKind kind,
                                 std::vector<std::uint8_t> payload) {
    // An oversized unit uses up no sequence number.
    if (payload.size() > kMaxMediaPayload) {
        media.disable_kind(kind);
        return {MediaSendOutcome::kind_stopped,
                std::string(media_kind_name(kind)) + " stopped: encoded frame (" + std::to_string(payload.size()) +
                    " bytes) exceeds Chat's " + std::to_string(kMaxMediaPayload) + " byte media limit"};
    }
    // UINT64_MAX itself is never sent, so the last usable sequence is UINT64_MAX - 1.
    if (m_counter == UINT64_MAX) {
        for (MediaKind stopped : {MediaKind::audio, MediaKind::camera, MediaKind::screen}) media.disable_kind(stopped);
        return {MediaSendOutcome::sequence_exhausted,
                "Media stopped: stream sequence limit reached. Leave and rejoin to restart it."};
    }
    MediaFrame frame;
    frame.sender = sender;
    frame.payload = std::move(payload);
    frame.timestamp = media_time_stamp(kind, m_counter);
    frame.sequence = m_counter;
    frame.kind = kind;
    ++m_counter;
    media.send(frame);
    return {};
}

bool MediaSteps::accept(const MediaFrame& frame) {
    const bool starts_over = frame.sequence == 0 && frame.timestamp == MediaTime{};
    auto key = std::make_pair(frame.sender, frame.kind);
    auto last = m_last_accepted.find(key);
    // Gaps are allowed, since all kinds share the counter: after 5, sequence 5 is refused and 9 is
    // accepted.
    if (!starts_over && last != m_last_accepted.end() && last->second >= frame.sequence) return false;
    if (last != m_last_accepted.end()) last->second = frame.sequence;
    else m_last_accepted.emplace(std::move(key), frame.sequence);
    return true;
}

ReceivedMedia MediaSteps::receive(MediaService& media, std::string_view local_user) {
    ReceivedMedia received;
    for (MediaFrame& frame : media.drain()) {
        // Own frames are dropped before accept, so they never enter the order map.
        if (frame.sender == local_user || !accept(frame)) continue;
        switch (frame.kind) {
            case MediaKind::audio: received.audio.push_back(std::move(frame)); break;
            case MediaKind::camera: received.camera.push_back(std::move(frame)); break;
            case MediaKind::screen: received.screen.push_back(std::move(frame)); break;
        }
    }
    return received;
}

void MediaSteps::reset() {
    m_counter = 0;
    m_last_accepted.clear();
}

}  // namespace chat
