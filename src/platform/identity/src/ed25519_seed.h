#pragma once

// Ed25519 private seeds: making one, deriving its public key, and the hexadecimal text form.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "orvo_identity/result.h"

namespace orvo_identity::detail {

using Key32 = std::array<uint8_t, 32>;

Result<Key32> random_seed();
Key32 public_key_of(const Key32& seed);

// Exactly 64 hexadecimal digits (either case); surrounding white space is allowed.
std::optional<Key32> key_from_hex(std::string_view text);

}  // namespace orvo_identity::detail
