/*
 * Converts between bytes and hex text. append_hex writes two lower-case digits per byte, and
 * to_hex wraps it in a fresh string. from_hex reverses this, rejecting odd lengths and any
 * non-digit.
 */
#include "orvo_base/hex.h"

namespace orvo_base {

namespace {

// Returns -1 for a non-digit; upper-case letters count only under any_case.
int digit_value(char c, HexDigits accepted) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (accepted == HexDigits::any_case && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void append_hex(std::string& out, std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out.reserve(out.size() + bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        // The high nibble comes first, so 0x3f becomes "3f".
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0f]);
    }
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    append_hex(text, bytes);
    return text;
}

std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text, HexDigits accepted) {
    // An odd length cannot spell whole bytes, so it fails before any digit is read; empty text
    // gives an empty vector.
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = digit_value(text[i], accepted);
        int low = digit_value(text[i + 1], accepted);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

}  // namespace orvo_base
