// LEB128 integers as the format writes them: shortest form only, so a reader can insist on it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace automerge::detail {

void write_uleb_long(std::vector<uint8_t>& out, uint64_t value);
void write_sleb_long(std::vector<uint8_t>& out, int64_t value);

inline void write_uleb(std::vector<uint8_t>& out, uint64_t value) {
    if (value < 0x80)
        out.push_back(static_cast<uint8_t>(value));
    else
        write_uleb_long(out, value);
}

inline void write_sleb(std::vector<uint8_t>& out, int64_t value) {
    if (value >= -64 && value < 64)
        out.push_back(static_cast<uint8_t>(value & 0x7f));
    else
        write_sleb_long(out, value);
}

std::optional<uint64_t> read_uleb_long(std::span<const uint8_t>& in);
std::optional<int64_t> read_sleb_long(std::span<const uint8_t>& in);

// Reads from the front of `in`, advancing it. Overlong or overflowing encodings, and input that
// ends early, give nothing. Most values in a document's columns take one byte.
inline std::optional<uint64_t> read_uleb(std::span<const uint8_t>& in) {
    if (!in.empty() && in[0] < 0x80) {
        uint64_t value = in[0];
        in = in.subspan(1);
        return value;
    }
    return read_uleb_long(in);
}

inline std::optional<int64_t> read_sleb(std::span<const uint8_t>& in) {
    if (!in.empty() && in[0] < 0x80) {
        // Seven bits, bit 6 the sign.
        int64_t value = in[0] & 0x40 ? static_cast<int64_t>(in[0]) - 0x80 : static_cast<int64_t>(in[0]);
        in = in.subspan(1);
        return value;
    }
    return read_sleb_long(in);
}

size_t uleb_size(uint64_t value);

}  // namespace automerge::detail
