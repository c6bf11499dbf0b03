/*
 * Writes and reads the LEB128 integers that the inline helpers in the header hand over, which are
 * mostly values of two or more bytes. Writers emit seven bits per byte, lowest group first, and
 * set the high bit while more bytes follow. Readers take at most ten bytes, reject overlong and
 * out-of-range forms, and advance the span only on success.
 */
#include "leb128.h"

namespace automerge::detail {

void write_uleb_long(std::vector<uint8_t>& out, uint64_t value) {
    do {
        uint8_t byte = value & 0x7f;
        value >>= 7;
        if (value != 0) byte |= 0x80;
        out.push_back(byte);
    } while (value != 0);
}

void write_sleb_long(std::vector<uint8_t>& out, int64_t value) {
    while (true) {
        uint8_t byte = value & 0x7f;
        value >>= 7;  // arithmetic shift keeps the sign
        // Done once the rest is pure sign and bit 6 of this byte agrees with it; e.g. 64 gives
        // byte 0x40 with nothing left, but bit 6 would read as negative, so it writes 0xC0 0x00.
        bool done = (value == 0 && !(byte & 0x40)) || (value == -1 && (byte & 0x40));
        if (!done) byte |= 0x80;
        out.push_back(byte);
        if (done) return;
    }
}

size_t uleb_size(uint64_t value) {
    size_t n = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++n;
    }
    return n;
}

std::optional<uint64_t> read_uleb_long(std::span<const uint8_t>& in) {
    uint64_t result = 0;
    for (size_t i = 0; i < in.size() && i < 10; ++i) {
        uint8_t byte = in[i];
        uint64_t group = byte & 0x7f;
        // The tenth byte holds only bit 63, so any group above 1 overflows.
        if (i == 9 && group > 1) return std::nullopt;  // beyond 64 bits
        result |= group << (7 * i);
        if (!(byte & 0x80)) {
            if (i > 0 && byte == 0) return std::nullopt;  // overlong
            in = in.subspan(i + 1);
            return result;
        }
    }
    return std::nullopt;
}

std::optional<int64_t> read_sleb_long(std::span<const uint8_t>& in) {
    uint64_t result = 0;
    for (size_t i = 0; i < in.size() && i < 10; ++i) {
        uint8_t byte = in[i];
        uint64_t group = byte & 0x7f;
        if (i == 9) {
            // The tenth byte holds only bit 63 and must repeat it as sign: 0x00 or 0x7f.
            if (byte != 0x00 && byte != 0x7f) return std::nullopt;
        }
        result |= group << (7 * i);
        if (!(byte & 0x80)) {
            if (i > 0) {
                // Overlong: the last byte only repeats the sign of the byte before it.
                uint8_t prev = in[i - 1];
                if ((byte == 0x00 && !(prev & 0x40)) || (byte == 0x7f && (prev & 0x40))) return std::nullopt;
            }
            unsigned shift = 7 * (i + 1);
            // Sign-extends from bit 6 of the last group; e.g. -128 is 0x80 0x7F, giving 0x3F80 and
            // shift 14, which is filled up to -128.
            if (shift < 64 && (byte & 0x40)) result |= ~uint64_t{0} << shift;
            in = in.subspan(i + 1);
            return static_cast<int64_t>(result);
        }
    }
    return std::nullopt;
}

}  // namespace automerge::detail
