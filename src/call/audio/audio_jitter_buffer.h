#pragma once

// One sender's audio on its way to the mixer. Packets are put in the sender's sequence order and
// given local time stamps 20 ms apart on the mixer's running time, a little ahead of now so they
// are not late when the mixer reaches them. The buffer never waits for a missing number: the
// sequence counter is shared by audio, camera and screen, so gaps are normal.
//
// Delay is kept small: a new timeline (starting `lead` ahead of now, marked as a discontinuity)
// begins when the sender's audio starts and whenever its timeline has fallen behind now, and it
// begins with the newest packet only, since what piled up during a stall is already late. At
// most `depth` packets are queued beyond the lead, and at most `depth` more are held for later;
// the oldest of a larger burst are dropped.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace chat {

class AudioJitterBuffer {
public:
    static constexpr std::uint64_t kPacketNs = 20'000'000;

    struct Timing {
        // How far ahead of now a new timeline starts.
        std::uint64_t lead_ns = 40'000'000;
        // How many packets may be queued beyond the lead, and how many more may be held.
        std::size_t depth = 3;
    };

    struct Packet {
        std::vector<std::uint8_t> payload;
        std::uint64_t pts_ns = 0;  // on the mixer's running time
        bool discont = false;      // the first packet of a new timeline
    };

    AudioJitterBuffer() = default;
    explicit AudioJitterBuffer(Timing timing) : m_timing(timing) {}

    // Holds one packet. Dropped (false): an empty payload, a sequence already held, or one older
    // than what was already released. Sequence 0 is a sender starting over and is always taken.
    bool push(std::uint64_t sequence, std::vector<std::uint8_t> payload);
    // The packets due at running time `now_ns`, in sequence order, with their time stamps.
    std::vector<Packet> release(std::uint64_t now_ns);

    std::size_t held() const { return m_held.size(); }
    std::uint64_t dropped() const { return m_dropped; }

private:
    void drop_oldest();

    Timing m_timing;
    std::map<std::uint64_t, std::vector<std::uint8_t>> m_held;
    std::optional<std::uint64_t> m_last_released;
    std::optional<std::uint64_t> m_next_pts;
    std::uint64_t m_dropped = 0;
};

}  // namespace chat
