// Any bytes handed to the image header reader: it never reads outside them, and what it
// reports is either no size or a size with both sides from 1 up to the largest side asked for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "orvo_content/sniff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    orvo_content::ImageSize unlimited = orvo_content::sniff(bytes, UINT32_MAX);
    orvo_content::ImageSize limited = orvo_content::sniff(bytes, 16384);

    bool none = unlimited.width == 0 && unlimited.height == 0;
    if (!none && (unlimited.width == 0 || unlimited.height == 0)) std::abort();
    bool fits = unlimited.width <= 16384 && unlimited.height <= 16384;
    orvo_content::ImageSize expected = fits ? unlimited : orvo_content::ImageSize{};
    if (limited != expected) std::abort();
    return 0;
}
