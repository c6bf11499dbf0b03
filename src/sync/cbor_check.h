#pragma once

// A structural check of CBOR before it reaches the JSON library, whose decoder recurses once per
// nesting level and knows no `undefined`: one whole item filling the input, definite lengths only,
// nesting at most `max_depth` deep; `undefined` (0xf7, which JS peers send for absent fields) is
// rewritten in place as `null`.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace chat::sync {

// Empty on success, else why the input is refused.
std::string check_cbor(std::span<uint8_t> bytes, size_t max_depth = 16);

}  // namespace chat::sync
