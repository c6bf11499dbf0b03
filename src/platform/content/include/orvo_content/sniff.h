#pragma once

#include <cstdint>
#include <span>

namespace orvo_content {

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const ImageSize&) const = default;
};

// The pixel size of a PNG, JPEG, GIF, WebP or BMP picture, read from its header alone (the
// picture is not decoded, so a truncated or damaged body still sizes). 0 x 0 when the bytes are
// none of these formats, the header is cut short or malformed, a side is 0, or a side is larger
// than `max_side` (such pictures are shared as plain files, never decoded for display).
ImageSize sniff(std::span<const std::uint8_t> bytes, std::uint32_t max_side);

}  // namespace orvo_content
