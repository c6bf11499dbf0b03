#pragma once
// The unit of call media on the wire: one encoded audio packet, camera picture or screen update.
//
// Encoded layout (little-endian, no padding):
//   kind u8 | sequence u64 | timestamp ms u64 | sender length u16 (1..256) | sender UTF-8
//   | payload length u32 (<= 2 MiB) | payload
// On a media stream every encoded frame is preceded by its length as a u32 (the stream record).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace chat {

enum class MediaKind : std::uint8_t { audio = 0, camera = 1, screen = 2 };

// A time stamp as a duration; on the wire it is whole milliseconds.
struct MediaTime {
    std::uint64_t seconds = 0;
    std::uint32_t nanoseconds = 0;  // below 1,000,000,000
    bool operator==(const MediaTime&) const = default;
};

struct MediaFrame {
    std::string sender;
    std::vector<std::uint8_t> payload;
    MediaTime timestamp;
    std::uint64_t sequence = 0;
    MediaKind kind = MediaKind::audio;
    bool operator==(const MediaFrame&) const = default;
};

constexpr std::size_t kMaxMediaPayload = 2097152;
constexpr std::size_t kMaxMediaSender = 256;
constexpr std::size_t kMediaFrameOverhead = 23;
constexpr std::size_t kMaxEncodedMediaFrame = kMediaFrameOverhead + kMaxMediaSender + kMaxMediaPayload;  // 2,097,431

// Kind below 3, sender 1..256 bytes, payload at most 2 MiB, time stamp representable in u64 ms.
bool is_valid_media_frame(const MediaFrame& frame);
// The time stamp in milliseconds, or nothing when it does not fit in 64 bits.
std::optional<std::uint64_t> media_time_ms(MediaTime time);
MediaTime media_time_from_ms(std::uint64_t ms);

// Nothing when the frame is invalid.
std::optional<std::vector<std::uint8_t>> encode_media_frame(const MediaFrame& frame);
// Nothing unless `record` is exactly one well-formed frame whose sender is valid UTF-8.
std::optional<MediaFrame> decode_media_frame(std::span<const std::uint8_t> record);

// The 4-byte little-endian length that precedes each frame on a stream, and its reading.
std::vector<std::uint8_t> stream_record_prefix(std::uint32_t length);
std::uint32_t read_stream_record_prefix(std::span<const std::uint8_t, 4> bytes);

}  // namespace chat
