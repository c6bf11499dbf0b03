// Column metadata blocks and the value (metadata + raw bytes) column pair.
#pragma once

#include "columns.h"

#include <automerge/types.h>

#include <span>

namespace automerge::detail {

struct Column {
    uint32_t spec = 0;  // without the deflate bit
    std::span<const uint8_t> data;
    ByteVec compressed;  // holds the deflated data when the column is written compressed
};

// Writes "count, (spec, length)..." for the non-empty columns, in the given (ascending) order.
// With `compress`, columns of 256 bytes or more are deflated and flagged.
void write_column_meta(ByteVec& out, std::vector<Column>& columns, bool compress);
void write_column_data(ByteVec& out, const std::vector<Column>& columns);

struct ColumnRef {
    uint32_t spec = 0;  // without the deflate bit
    bool deflated = false;
    size_t length = 0;
};

// Reads a metadata block, checking the normalized (ascending, unique) order.
Result<std::vector<ColumnRef>> read_column_meta(std::span<const uint8_t>& in);

// Column data by spec; a missing column reads as empty.
class ColumnSlices {
public:
    void add(uint32_t spec, std::span<const uint8_t> data) { m_columns.push_back({spec, data}); }
    std::span<const uint8_t> get(uint32_t spec) const;

private:
    struct Entry {
        uint32_t spec;
        std::span<const uint8_t> data;
    };
    std::vector<Entry> m_columns;
};

void encode_value(UIntRleEncoder& meta, ByteVec& raw, const Scalar& value);
// The metadata of a string value of `byte_length` bytes.
uint64_t string_value_meta(size_t byte_length);
// The type code of a byte-string value.
inline constexpr uint8_t kBytesValueCode = 7;
// Appends the value's bytes to `raw` and returns its type code (the low four bits of its metadata).
uint8_t write_value(ByteVec& raw, const Scalar& value);
// A value already in its stored form: type code and bytes.
void encode_raw_value(UIntRleEncoder& meta, ByteVec& raw, uint8_t code, std::span<const uint8_t> bytes);
// Reads one value whose metadata is `meta` from the front of `raw`.
Result<Scalar> decode_value(uint64_t meta, std::span<const uint8_t>& raw);

}  // namespace automerge::detail
