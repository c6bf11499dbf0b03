/*
 * Checks that a byte span holds exactly one well-formed CBOR item by walking it depth-first, and
 * rewrites each undefined head to null in place on the way. check_cbor makes one Walker per call
 * and runs it once. item reads each head, argument decodes the head's value or length, and skip
 * steps over simple-value payloads. The read position and the error text are the walker's shared
 * state, and the first failing check ends the walk.
 */
#include "cbor_check.h"

#include <optional>

namespace chat::sync {

namespace {

class Walker {
public:
    Walker(std::span<uint8_t> bytes, size_t max_depth) : m_bytes(bytes), m_max_depth(max_depth) {}

    // Returns the empty string on success. An item that parses but leaves bytes unread is still
    // refused.
    std::string run() {
        if (!item(0)) return m_error;
        if (m_pos != m_bytes.size()) return "bytes after the CBOR item";
        return {};
    }

private:
    bool fail(const char* why) {
        m_error = why;
        return false;
    }
    size_t remaining() const { return m_bytes.size() - m_pos; }

    // The argument of the head at m_pos (after the initial byte), or nothing.
    std::optional<uint64_t> argument(uint8_t info) {
        // Info 24–27 means 1, 2, 4 or 8 big-endian bytes follow; e.g. info 25 followed by 0x01
        // 0x00 gives 256.
        if (info < 24) return info;
        size_t size = info == 24 ? 1 : info == 25 ? 2 : info == 26 ? 4 : info == 27 ? 8 : 0;
        if (size == 0) {
            fail(info == 31 ? "indefinite-length CBOR is not accepted" : "reserved CBOR header");
            return std::nullopt;
        }
        if (remaining() < size) {
            fail("CBOR cut short");
            return std::nullopt;
        }
        uint64_t value = 0;
        for (size_t i = 0; i < size; ++i) value = (value << 8) | m_bytes[m_pos++];
        return value;
    }

    bool item(size_t depth) {
        // The top item is depth 0, so with max_depth 16 an item at depth 17 is refused.
        if (depth > m_max_depth) return fail("CBOR nested too deep");
        if (remaining() == 0) return fail("CBOR cut short");
        size_t head = m_pos++;
        uint8_t major = m_bytes[head] >> 5;
        uint8_t info = m_bytes[head] & 0x1f;
        if (major == 7) {
            if (info == 23) m_bytes[head] = 0xf6;  // undefined -> null
            if (info < 24) return true;
            if (info == 24) return skip(1);
            if (info == 25) return skip(2);
            if (info == 26) return skip(4);
            if (info == 27) return skip(8);
            return fail(info == 31 ? "unexpected CBOR break" : "reserved CBOR header");
        }
        auto arg = argument(info);
        if (!arg) return false;
        switch (major) {
            case 0:
            case 1:
                return true;
            case 2:
            case 3:
                if (*arg > remaining()) return fail("CBOR string longer than the input");
                m_pos += static_cast<size_t>(*arg);
                return true;
            case 4:
            case 5: {
                // Each remaining byte can start at most one item, so comparing the entry count
                // with the bytes left bounds the loop before it runs.
                uint64_t items = major == 5 ? *arg * 2 : *arg;
                if (*arg > remaining()) return fail("CBOR container longer than the input");
                for (uint64_t i = 0; i < items; ++i)
                    if (!item(depth + 1)) return false;
                return true;
            }
            default:  // 6: a tag and the item it tags
                return item(depth + 1);
        }
    }

    bool skip(size_t size) {
        if (remaining() < size) return fail("CBOR cut short");
        m_pos += size;
        return true;
    }

    std::span<uint8_t> m_bytes;
    size_t m_max_depth;
    size_t m_pos = 0;
    std::string m_error;
};

}  // namespace

std::string check_cbor(std::span<uint8_t> bytes, size_t max_depth) { return Walker(bytes, max_depth).run(); }

}  // namespace chat::sync
