#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvo_content {

// A blob's address: the 64 lower-case hex digits of the SHA-256 of its bytes.
std::string blob_address(std::span<const std::uint8_t> bytes);

// The address in its stored (lower-case) form when `blob` is exactly 64 hex digits of either
// case; nothing otherwise. Anything else never reaches the file system.
std::optional<std::string> normalize_blob_address(std::string_view blob);

}  // namespace orvo_content
