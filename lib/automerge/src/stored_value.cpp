/*
 * Holds a scalar in its encoded column form: write_value() produces a type code and bytes, stored
 * in 16 bytes. Up to 14 bytes sit inline; longer values go to a heap block of a 4-byte length plus
 * the bytes, whose pointer occupies the start of m_inline. m_length set to kOnHeap marks the heap
 * case. Accessors decode from raw().
 */
#include "stored_value.h"

#include "column_set.h"

#include <cstring>
#include <utility>

namespace automerge::detail {

namespace {
enum Code : uint8_t { kNullCode = 0, kFalseCode = 1, kTrueCode = 2, kUintCode = 3, kIntCode = 4, kFloatCode = 5,
                      kStringCode = 6, kBytesCode = 7, kCounterCode = 8, kTimestampCode = 9 };
}

// The pointer is read with memcpy because m_inline is a byte array with no alignment for a
// pointer.
uint8_t* StoredValue::heap() const {
    uint8_t* block;
    std::memcpy(&block, m_inline, sizeof block);
    return block;
}

void StoredValue::set_heap(uint8_t* block) { std::memcpy(m_inline, &block, sizeof block); }

StoredValue::StoredValue(const Scalar& value) {
    // The buffer is reused per thread, so building many values does not allocate a fresh vector
    // each time.
    thread_local ByteVec bytes;
    bytes.clear();
    m_code = write_value(bytes, value);
    // Encoded bytes numbering 14 or fewer stay inline. At 15 bytes the block is 19 bytes: the
    // length, then the bytes.
    if (bytes.size() <= kInline) {
        m_length = static_cast<uint8_t>(bytes.size());
        if (!bytes.empty()) std::memcpy(m_inline, bytes.data(), bytes.size());
        return;
    }
    m_length = kOnHeap;
    uint32_t length = static_cast<uint32_t>(bytes.size());
    uint8_t* block = new uint8_t[4 + bytes.size()];
    // The length is copied in host byte order; heap() and raw() read it back the same way.
    std::memcpy(block, &length, 4);
    std::memcpy(block + 4, bytes.data(), bytes.size());
    set_heap(block);
}

// A heap value gets its own block of the same size, so each copy frees only its own block.
StoredValue::StoredValue(const StoredValue& other) : m_length(other.m_length), m_code(other.m_code) {
    if (m_length != kOnHeap) {
        std::memcpy(m_inline, other.m_inline, kInline);
        return;
    }
    uint32_t length;
    std::memcpy(&length, other.heap(), 4);
    uint8_t* block = new uint8_t[4 + length];
    std::memcpy(block, other.heap(), 4 + length);
    set_heap(block);
}

// The heap pointer bytes move with m_inline. Resetting other's length to 0 stops its destructor
// from freeing the block; other is left an empty null value.
StoredValue::StoredValue(StoredValue&& other) noexcept : m_length(other.m_length), m_code(other.m_code) {
    std::memcpy(m_inline, other.m_inline, kInline);
    other.m_length = 0;
    other.m_code = kNullCode;
}

// Copy-and-swap: the by-value parameter ends up with the old contents and frees any old block when
// it goes out of scope.
StoredValue& StoredValue::operator=(StoredValue other) noexcept {
    std::swap(m_inline, other.m_inline);
    std::swap(m_length, other.m_length);
    std::swap(m_code, other.m_code);
    return *this;
}

StoredValue::~StoredValue() {
    if (m_length == kOnHeap) delete[] heap();
}

std::span<const uint8_t> StoredValue::raw() const {
    if (m_length != kOnHeap) return {m_inline, m_length};
    uint8_t* block = heap();
    uint32_t length;
    std::memcpy(&length, block, 4);
    return {block + 4, length};
}

ScalarType StoredValue::type() const {
    switch (m_code) {
    case kNullCode: return ScalarType::Null;
    case kFalseCode:
    case kTrueCode: return ScalarType::Boolean;
    case kUintCode: return ScalarType::Uint;
    case kIntCode: return ScalarType::Int;
    case kFloatCode: return ScalarType::F64;
    case kStringCode: return ScalarType::String;
    case kBytesCode: return ScalarType::Bytes;
    case kCounterCode: return ScalarType::Counter;
    case kTimestampCode: return ScalarType::Timestamp;
    default: return ScalarType::Unknown;
    }
}

Scalar StoredValue::scalar() const {
    std::span<const uint8_t> bytes = raw();
    // The header packs the byte length above a 4-bit type code. For example, 3 string bytes give
    // (3 << 4) | 6 = 0x36.
    auto value = decode_value((static_cast<uint64_t>(bytes.size()) << 4) | m_code, bytes);
    // The bytes came from a valid scalar, so they decode back to it.
    return value ? std::move(*value) : Scalar{};
}

std::string_view StoredValue::text() const {
    if (m_code != kStringCode) return {};
    std::span<const uint8_t> bytes = raw();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool StoredValue::same_as(const Scalar& value) const {
    // Floats go through decoding so that numerically equal values match even when their bits
    // differ.
    if (m_code == kFloatCode) return scalar() == value;  // compared as numbers, as Scalar does
    thread_local ByteVec bytes;
    bytes.clear();
    uint8_t code = write_value(bytes, value);
    std::span<const uint8_t> mine = raw();
    // Other types are compared by their encoded form: the same code and the same bytes.
    return code == m_code && mine.size() == bytes.size() && std::equal(mine.begin(), mine.end(), bytes.begin());
}

}  // namespace automerge::detail
