#pragma once

// The application's two ends of call media, run on the UI thread once per frame.
//
// Sending: every encoded unit (an Opus packet, a camera picture, a screen update) gets the next
// number of one 64-bit sequence counter shared by the three kinds and a time stamp derived from
// it; a unit over the media limit stops its kind, an exhausted counter stops them all.
// Receiving: frames from ourselves are dropped, each (sender, kind) only moves forward, and the
// rest are handed out by kind.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "call/media_frame.h"
#include "call/media_service.h"

namespace chat {

// "Microphone", "Camera" or "Screen sharing": the kind as call notices name it.
std::string_view media_kind_name(MediaKind kind);

// The time stamp of a frame of `kind` sent with sequence `counter`: 20 ms a step for audio,
// 33 ms for camera and screen, saturating at 2^64-1 ms.
MediaTime media_time_stamp(MediaKind kind, std::uint64_t counter);

enum class MediaSendOutcome {
    sent,
    // The unit was over the media limit. Its kind is disabled on the media service and the
    // caller stops it locally: releases the microphone, releases the camera and its encoder, or
    // stops sharing (and announces that).
    kind_stopped,
    // The sequence counter is used up. Audio, camera and screen are disabled on the media
    // service; the caller stops sharing when it shares. Every later send is refused the same way
    // until reset().
    sequence_exhausted,
};

struct MediaSendResult {
    MediaSendOutcome outcome = MediaSendOutcome::sent;
    // The call notice to show when the frame was not sent; empty when it was.
    std::string notice;
};

struct ReceivedMedia {
    std::vector<MediaFrame> audio;
    std::vector<MediaFrame> camera;
    std::vector<MediaFrame> screen;
};

class MediaSteps {
public:
    // The sequence the next sent frame gets.
    std::uint64_t next_sequence() const { return m_counter; }

    // Sends one encoded unit as `sender` (the local user id) through `media`. When the result is
    // not `sent`, set the call notice to its text, stop what it names, and drop this frame's
    // remaining units of that kind.
    MediaSendResult send(MediaService& media, const std::string& sender, MediaKind kind,
                         std::vector<std::uint8_t> payload);

    // Drains `media` (at most 64 frames) and keeps the frames in order that are not our own.
    ReceivedMedia receive(MediaService& media, std::string_view local_user);
    // The ordering rule alone: whether `frame` moves its (sender, kind) forward. A frame with
    // sequence and time stamp both zero (a sender starting over) is always accepted. Records an
    // accepted frame's sequence.
    bool accept(const MediaFrame& frame);

    // Back to the start of a call: the counter returns to 0 and the senders' order is forgotten.
    void reset();
    // Moves the counter (the limit is reached this way in tests).
    void set_next_sequence(std::uint64_t sequence) { m_counter = sequence; }

private:
    std::uint64_t m_counter = 0;
    std::map<std::pair<std::string, MediaKind>, std::uint64_t> m_last_accepted;
};

}  // namespace chat
