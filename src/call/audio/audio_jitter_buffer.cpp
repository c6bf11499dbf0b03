#include "call/audio/audio_jitter_buffer.h"

namespace chat {

bool AudioJitterBuffer::push(std::uint64_t sequence, std::vector<std::uint8_t> payload) {
    if (sequence == 0) {
        m_dropped += m_held.size();
        m_held.clear();
        m_last_released.reset();
    }
    const bool late = m_last_released && sequence <= *m_last_released;
    if (payload.empty() || late || !m_held.try_emplace(sequence, std::move(payload)).second) {
        ++m_dropped;
        return false;
    }
    return true;
}

std::vector<AudioJitterBuffer::Packet> AudioJitterBuffer::release(std::uint64_t now_ns) {
    std::vector<Packet> due;
    if (m_held.empty()) return due;
    bool discont = false;
    if (!m_next_pts || *m_next_pts < now_ns) {
        // A new timeline. What piled up meanwhile is already late: playing it would add its
        // length to every later packet's delay, so only the newest packet starts the timeline.
        while (m_held.size() > 1) drop_oldest();
        m_next_pts = now_ns + m_timing.lead_ns;
        discont = true;
    }
    const std::uint64_t horizon = now_ns + m_timing.lead_ns + m_timing.depth * kPacketNs;
    while (!m_held.empty() && *m_next_pts <= horizon) {
        auto first = m_held.begin();
        due.push_back(Packet{std::move(first->second), *m_next_pts, discont});
        discont = false;
        m_last_released = first->first;
        m_held.erase(first);
        *m_next_pts += kPacketNs;
    }
    while (m_held.size() > m_timing.depth) drop_oldest();
    return due;
}

void AudioJitterBuffer::drop_oldest() {
    m_last_released = m_held.begin()->first;
    m_held.erase(m_held.begin());
    ++m_dropped;
}

}  // namespace chat
