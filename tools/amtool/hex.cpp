/*
 * Converts byte strings to lower-case hex text, two digits per byte with the high nibble first,
 * and parses such text back into bytes, accepting either letter case.
 */
#include "hex.h"

namespace amtool {

std::string to_hex(std::string_view bytes) {
    // Indexing by a nibble 0..15 picks its digit; the array's extra terminating zero is never
    // reached.
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        // High nibble first: byte 0x1f gives '1' then 'f'.
        out.push_back(kDigits[byte >> 4]);
        out.push_back(kDigits[byte & 0x0f]);
    }
    return out;
}

static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> from_hex(std::string_view hex) {
    // Rejecting an odd length up front keeps hex[i + 1] inside the view on every step.
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = hex_digit(hex[i]);
        int low = hex_digit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // "1F" gives high 1 and low 15, so (1 << 4) | 15 = 0x1f.
        out.push_back(static_cast<char>(high << 4 | low));
    }
    return out;
}

}  // namespace amtool
