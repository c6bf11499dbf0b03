// A scalar as the op set keeps it: its stored form (type code and bytes, as in the value
// columns) in 16 bytes, with the bytes inline when they fit and on the heap otherwise.
#pragma once

#include <automerge/types.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace automerge::detail {

class StoredValue {
public:
    StoredValue() = default;
    explicit StoredValue(const Scalar& value);
    StoredValue(const StoredValue& other);
    StoredValue(StoredValue&& other) noexcept;
    StoredValue& operator=(StoredValue other) noexcept;
    ~StoredValue();

    uint8_t code() const { return m_code; }
    bool is_counter() const { return m_code == kCounterCode; }
    std::span<const uint8_t> raw() const;
    ScalarType type() const;
    Scalar scalar() const;
    // The text of a string value (empty for other types).
    std::string_view text() const;
    bool same_as(const Scalar& value) const;

private:
    static constexpr uint8_t kCounterCode = 8;
    uint8_t* heap() const;
    void set_heap(uint8_t* block);
    static constexpr uint8_t kOnHeap = 0xff;
    static constexpr size_t kInline = 14;
    // The bytes, or (on the heap) a pointer to a 4-byte length followed by the bytes.
    uint8_t m_inline[kInline];
    uint8_t m_length = 0;  // inline length, or kOnHeap
    uint8_t m_code = 0;
};

static_assert(sizeof(StoredValue) == 16);

}  // namespace automerge::detail
