#include "orvo_content/sniff.h"

#include <cstddef>
#include <optional>

// Each reader looks only at the header fields that carry the size, and checks every offset
// against the length before reading it.
namespace orvo_content {

namespace {

using Span = std::span<const std::uint8_t>;

bool starts_with(Span bytes, std::size_t offset, const char* text, std::size_t length) {
    if (offset > bytes.size() || bytes.size() - offset < length) return false;
    for (std::size_t i = 0; i < length; ++i)
        if (bytes[offset + i] != static_cast<std::uint8_t>(text[i])) return false;
    return true;
}

bool has(Span bytes, std::size_t offset, std::size_t length) {
    return offset <= bytes.size() && bytes.size() - offset >= length;
}

std::uint32_t be16(Span b, std::size_t o) { return (std::uint32_t(b[o]) << 8) | b[o + 1]; }
std::uint32_t be32(Span b, std::size_t o) { return (be16(b, o) << 16) | be16(b, o + 2); }
std::uint32_t le16(Span b, std::size_t o) { return std::uint32_t(b[o]) | (std::uint32_t(b[o + 1]) << 8); }
std::uint32_t le24(Span b, std::size_t o) { return le16(b, o) | (std::uint32_t(b[o + 2]) << 16); }
std::uint32_t le32(Span b, std::size_t o) { return le16(b, o) | (le16(b, o + 2) << 16); }

// PNG: the signature, then the IHDR chunk (length 13) with width and height, big-endian.
std::optional<ImageSize> png_size(Span b) {
    if (!starts_with(b, 0, "\x89PNG\r\n\x1a\n", 8)) return std::nullopt;
    if (!has(b, 8, 16) || be32(b, 8) != 13 || !starts_with(b, 12, "IHDR", 4)) return ImageSize{};
    std::uint32_t width = be32(b, 16);
    std::uint32_t height = be32(b, 20);
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF) return ImageSize{};
    return ImageSize{width, height};
}

// GIF: "GIF87a" or "GIF89a", then the logical screen width and height, little-endian.
std::optional<ImageSize> gif_size(Span b) {
    if (!starts_with(b, 0, "GIF87a", 6) && !starts_with(b, 0, "GIF89a", 6)) return std::nullopt;
    if (!has(b, 6, 4)) return ImageSize{};
    return ImageSize{le16(b, 6), le16(b, 8)};
}

// BMP: "BM", a 14-byte file header, then the info header whose first field is its own size.
// The old 12-byte header has 16-bit sides; the newer ones have signed 32-bit sides where a
// negative height means rows stored top-down.
std::optional<ImageSize> bmp_size(Span b) {
    if (!starts_with(b, 0, "BM", 2)) return std::nullopt;
    if (!has(b, 14, 4)) return ImageSize{};
    std::uint32_t header_size = le32(b, 14);
    if (header_size == 12) {
        if (!has(b, 18, 4)) return ImageSize{};
        return ImageSize{le16(b, 18), le16(b, 20)};
    }
    if (header_size < 40 || !has(b, 18, 8)) return ImageSize{};
    auto width = static_cast<std::int32_t>(le32(b, 18));
    auto height = static_cast<std::int32_t>(le32(b, 22));
    if (width <= 0 || height == 0 || height == INT32_MIN) return ImageSize{};
    return ImageSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height < 0 ? -height : height)};
}

// JPEG: SOI, then marker segments up to the first start-of-frame, which holds the height and
// width. Scanning stops at start-of-scan or end-of-image: a picture without a frame header
// before its data has no size.
std::optional<ImageSize> jpeg_size(Span b) {
    if (!has(b, 0, 3) || b[0] != 0xFF || b[1] != 0xD8 || b[2] != 0xFF) return std::nullopt;
    std::size_t at = 2;
    while (true) {
        if (!has(b, at, 2) || b[at] != 0xFF) return ImageSize{};
        // Any number of 0xFF fill bytes may come before a marker.
        while (has(b, at + 1, 1) && b[at + 1] == 0xFF) ++at;
        if (!has(b, at, 2)) return ImageSize{};
        std::uint8_t marker = b[at + 1];
        at += 2;
        bool standalone = marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8);
        if (standalone) continue;
        if (marker == 0xD9 || marker == 0xDA || marker == 0x00) return ImageSize{};
        if (!has(b, at, 2)) return ImageSize{};
        std::uint32_t length = be16(b, at);
        if (length < 2) return ImageSize{};
        bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 7 || !has(b, at, 7)) return ImageSize{};
            return ImageSize{be16(b, at + 5), be16(b, at + 3)};
        }
        at += length;
    }
}

// WebP: a RIFF container of form "WEBP" whose first chunk is "VP8 " (lossy: a key frame with
// 14-bit sides), "VP8L" (lossless: 14-bit sides minus one, packed) or "VP8X" (extended: a
// canvas with 24-bit sides minus one).
std::optional<ImageSize> webp_size(Span b) {
    if (!starts_with(b, 0, "RIFF", 4) || !starts_with(b, 8, "WEBP", 4)) return std::nullopt;
    if (starts_with(b, 12, "VP8 ", 4)) {
        if (!has(b, 20, 10)) return ImageSize{};
        bool key_frame = (b[20] & 0x01) == 0;
        if (!key_frame || b[23] != 0x9D || b[24] != 0x01 || b[25] != 0x2A) return ImageSize{};
        return ImageSize{le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF};
    }
    if (starts_with(b, 12, "VP8L", 4)) {
        if (!has(b, 20, 5) || b[20] != 0x2F) return ImageSize{};
        std::uint32_t bits = le32(b, 21);
        return ImageSize{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
    }
    if (starts_with(b, 12, "VP8X", 4)) {
        if (!has(b, 20, 10)) return ImageSize{};
        return ImageSize{le24(b, 24) + 1, le24(b, 27) + 1};
    }
    return ImageSize{};
}

}  // namespace

ImageSize sniff(std::span<const std::uint8_t> bytes, std::uint32_t max_side) {
    std::optional<ImageSize> size = png_size(bytes);
    if (!size) size = jpeg_size(bytes);
    if (!size) size = gif_size(bytes);
    if (!size) size = webp_size(bytes);
    if (!size) size = bmp_size(bytes);
    if (!size || size->width == 0 || size->height == 0) return {};
    if (size->width > max_side || size->height > max_side) return {};
    return *size;
}

}  // namespace orvo_content
