/*
 * Provides hex text conversion for change hashes and actor ids, random 16-byte actor ids, and
 * value equality for Scalar. to_hex() and from_hex_text() are shared by both id types. from_hex()
 * adds a length check only for hashes.
 */
#include <automerge/types.h>

#include <cstring>
#include <random>

namespace automerge {

namespace {

// Each byte becomes two lowercase digits, high nibble first. For example, 0x3c becomes "3c".
std::string to_hex(const uint8_t* data, size_t size) {
    static const char* kDigits = "0123456789abcdef";
    std::string out(size * 2, '0');
    for (size_t i = 0; i < size; ++i) {
        out[2 * i] = kDigits[data[i] >> 4];
        out[2 * i + 1] = kDigits[data[i] & 15];
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Odd lengths and any non-hex character fail. Upper- and lowercase digits are both accepted, and
// empty text yields empty bytes.
std::optional<Bytes> from_hex_text(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    Bytes out(hex.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        int hi = hex_digit(hex[2 * i]), lo = hex_digit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return out;
}

}  // namespace

std::string ChangeHash::hex() const { return to_hex(bytes.data(), bytes.size()); }

std::optional<ChangeHash> ChangeHash::from_hex(std::string_view hex) {
    auto raw = from_hex_text(hex);
    // A hash must be exactly 32 bytes, meaning 64 hex digits. ActorId::from_hex() below accepts
    // any even length.
    if (!raw || raw->size() != 32) return std::nullopt;
    ChangeHash h;
    std::memcpy(h.bytes.data(), raw->data(), 32);
    return h;
}

std::string ActorId::hex() const { return to_hex(bytes.data(), bytes.size()); }

std::optional<ActorId> ActorId::from_hex(std::string_view hex) {
    auto raw = from_hex_text(hex);
    if (!raw) return std::nullopt;
    return ActorId{std::move(*raw)};
}

// Four 32-bit words from random_device fill the 16 bytes, each copied in host byte order.
ActorId ActorId::random() {
    static thread_local std::random_device device;
    ActorId id;
    id.bytes.resize(16);
    for (size_t i = 0; i < 16; i += 4) {
        uint32_t word = device();
        std::memcpy(id.bytes.data() + i, &word, 4);
    }
    return id;
}

bool Scalar::operator==(const Scalar& other) const {
    if (type != other.type) return false;
    switch (type) {
    case ScalarType::Null:
        return true;
    case ScalarType::Boolean:
        return bool_value == other.bool_value;
    case ScalarType::Int:
    case ScalarType::Counter:
    case ScalarType::Timestamp:
        // These three types share int_value, so they compare the same way.
        return int_value == other.int_value;
    case ScalarType::Uint:
        return uint_value == other.uint_value;
    case ScalarType::F64:
        // F64 values are equal when they are bitwise identical or numerically equal. So a NaN
        // matches one with the same bits, and 0.0 equals -0.0.
        return std::memcmp(&f64_value, &other.f64_value, sizeof(double)) == 0 || f64_value == other.f64_value;
    case ScalarType::String:
    case ScalarType::Bytes:
        return bytes == other.bytes;
    case ScalarType::Unknown:
        return unknown_type_code == other.unknown_type_code && bytes == other.bytes;
    }
    return false;
}

}  // namespace automerge
