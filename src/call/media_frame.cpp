/*
 * Turns media frames into the little-endian wire layout and back, and writes the four-byte length
 * that precedes each stream record. Encoding and decoding both go through is_valid_media_frame.
 * Time stamps cross the wire as whole milliseconds, so sub-millisecond parts are lost on the way.
 */
#include "call/media_frame.h"

#include <orvo_base/utf8.h>

namespace chat {

namespace {

// Appends the low `width` bytes of `value`, lowest first: 0x0102 with width 2 gives 02 01.
void put_le(std::vector<std::uint8_t>& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Reads `width` bytes at `offset`, lowest first; the caller must already have checked the bounds.
std::uint64_t get_le(std::span<const std::uint8_t> in, std::size_t offset, int width) {
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) value |= static_cast<std::uint64_t>(in[offset + i]) << (8 * i);
    return value;
}

}  // namespace

std::optional<std::uint64_t> media_time_ms(MediaTime time) {
    if (time.nanoseconds >= 1000000000u) return std::nullopt;
    constexpr std::uint64_t kMax = UINT64_MAX;
    std::uint64_t sub_ms = time.nanoseconds / 1000000u;
    // Rejects seconds whose value times 1000, plus sub_ms, would pass 2^64-1. For example, {2 s,
    // 1,500,000 ns} gives 2001 ms.
    if (time.seconds > (kMax - sub_ms) / 1000) return std::nullopt;
    return time.seconds * 1000 + sub_ms;
}

MediaTime media_time_from_ms(std::uint64_t ms) {
    // 2001 ms becomes {2 s, 1,000,000 ns}.
    return MediaTime{ms / 1000, static_cast<std::uint32_t>((ms % 1000) * 1000000u)};
}

bool is_valid_media_frame(const MediaFrame& frame) {
    return static_cast<std::uint8_t>(frame.kind) < 3 && !frame.sender.empty() &&
           frame.sender.size() <= kMaxMediaSender && frame.payload.size() <= kMaxMediaPayload &&
           media_time_ms(frame.timestamp).has_value();
}

std::optional<std::vector<std::uint8_t>> encode_media_frame(const MediaFrame& frame) {
    if (!is_valid_media_frame(frame)) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(kMediaFrameOverhead + frame.sender.size() + frame.payload.size());
    out.push_back(static_cast<std::uint8_t>(frame.kind));
    put_le(out, frame.sequence, 8);
    put_le(out, *media_time_ms(frame.timestamp), 8);
    put_le(out, frame.sender.size(), 2);
    out.insert(out.end(), frame.sender.begin(), frame.sender.end());
    put_le(out, frame.payload.size(), 4);
    out.insert(out.end(), frame.payload.begin(), frame.payload.end());
    return out;
}

std::optional<MediaFrame> decode_media_frame(std::span<const std::uint8_t> record) {
    const std::size_t length = record.size();
    // The first 19 bytes reach through kind, sequence, time stamp and sender length.
    if (length < 19) return std::nullopt;
    if (record[0] >= 3) return std::nullopt;
    std::size_t sender_size = get_le(record, 17, 2);
    // The overhead (23) plus the sender must fit. This also keeps the four-byte payload length at
    // 19 + sender_size inside the record.
    if (sender_size < 1 || sender_size > kMaxMediaSender || kMediaFrameOverhead + sender_size > length)
        return std::nullopt;
    std::size_t payload_size = get_le(record, 19 + sender_size, 4);
    if (payload_size > kMaxMediaPayload) return std::nullopt;
    // The record must be exactly one frame: a sender "bob" with a 10-byte payload must be 36
    // bytes, no more and no less.
    if (kMediaFrameOverhead + sender_size + payload_size != length) return std::nullopt;
    MediaFrame frame;
    frame.sender.assign(reinterpret_cast<const char*>(record.data() + 19), sender_size);
    if (!orvo_base::utf8::is_valid(frame.sender)) return std::nullopt;
    frame.kind = static_cast<MediaKind>(record[0]);
    frame.sequence = get_le(record, 1, 8);
    frame.timestamp = media_time_from_ms(get_le(record, 9, 8));
    auto payload = record.subspan(kMediaFrameOverhead + sender_size);
    frame.payload.assign(payload.begin(), payload.end());
    // Applies the encoder's own validity rules to the assembled frame.
    if (!is_valid_media_frame(frame)) return std::nullopt;
    return frame;
}

std::vector<std::uint8_t> stream_record_prefix(std::uint32_t length) {
    std::vector<std::uint8_t> out;
    put_le(out, length, 4);
    return out;
}

std::uint32_t read_stream_record_prefix(std::span<const std::uint8_t, 4> bytes) {
    return static_cast<std::uint32_t>(get_le(bytes, 0, 4));
}

}  // namespace chat
