#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvo_base {

// Two lower-case hex digits per byte.
void append_hex(std::string& out, std::span<const std::uint8_t> bytes);
std::string to_hex(std::span<const std::uint8_t> bytes);

enum class HexDigits { lower_case, any_case };

// The bytes an even number of hex digits spell; nothing on any other character.
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text, HexDigits accepted = HexDigits::lower_case);

}  // namespace orvo_base
