#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace automerge::detail {

bool valid_utf8(std::string_view text);
size_t count_code_points(std::string_view text);
// Byte length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
inline size_t utf8_sequence_length(uint8_t lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xe) return 3;
    if ((lead >> 3) == 0x1e) return 4;
    return 1;
}

}  // namespace automerge::detail
