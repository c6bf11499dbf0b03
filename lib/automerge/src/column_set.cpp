/*
 * Writes and reads the column metadata blocks that come before column data, and encodes values as
 * a pair of columns. The metadata column is run-length encoded, with one entry per value of the
 * form byte length << 4 | type code; the raw column holds the values' bytes back to back.
 * write_column_meta must run before write_column_data, because it may replace a column's data with
 * its deflated form, which write_column_data then copies. On reading, read_column_meta checks the
 * spec order, and decode_value takes one value's bytes off the front of the raw column for each
 * metadata entry.
 */
#include "column_set.h"

#include "deflate.h"
#include "leb128.h"
#include "utf8.h"

#include <cstring>

namespace automerge::detail {

namespace {

// Columns shorter than this are written uncompressed even when compression is requested.
constexpr size_t kCompressThreshold = 256;

// Type codes for the low four bits of a value's metadata; codes without a name here decode as
// unknown values and keep their code.
enum ValueTypeCode : uint8_t {
    kNull = 0,
    kFalse = 1,
    kTrue = 2,
    kUint = 3,
    kInt = 4,
    kFloat = 5,
    kString = 6,
    kBytes = kBytesValueCode,
    kCounter = 8,
    kTimestamp = 9,
};

}  // namespace

// A first pass gathers every column to deflate so deflate_raw_all compresses them in one call,
// with string columns at the fast level. The second pass takes the results in the same order, so
// both passes must apply the identical size test.
void write_column_meta(ByteVec& out, std::vector<Column>& columns, bool compress) {
    size_t count = 0;
    std::vector<DeflateInput> to_compress;
    for (const Column& c : columns) {
        count += !c.data.empty();
        if (compress && c.data.size() >= kCompressThreshold)
            to_compress.emplace_back(c.data, (c.spec & 7) == kColString ? DeflateLevel::Fast : DeflateLevel::Normal);
    }
    std::vector<ByteVec> compressed = deflate_raw_all(to_compress);
    write_uleb(out, count);
    size_t next = 0;
    for (Column& c : columns) {
        // Empty columns get no entry and are left out of the count.
        if (c.data.empty()) continue;
        uint32_t spec = c.spec;
        if (compress && c.data.size() >= kCompressThreshold) {
            c.compressed = std::move(compressed[next++]);
            // data now points into c.compressed, so the Column must stay alive until
            // write_column_data has copied it.
            c.data = c.compressed;
            spec |= kDeflateBit;
        }
        write_uleb(out, spec);
        // When the column was deflated, this is the compressed length.
        write_uleb(out, c.data.size());
    }
}

void write_column_data(ByteVec& out, const std::vector<Column>& columns) {
    for (const Column& c : columns) out.insert(out.end(), c.data.begin(), c.data.end());
}

Result<std::vector<ColumnRef>> read_column_meta(std::span<const uint8_t>& in) {
    auto count = read_uleb(in);
    if (!count) return Error{"invalid column metadata"};
    // Each entry takes at least two bytes, which bounds the count by the input.
    if (*count > in.size() / 2) return Error{"invalid column metadata"};
    std::vector<ColumnRef> columns;
    columns.reserve(*count);
    for (uint64_t i = 0; i < *count; ++i) {
        auto spec = read_uleb(in);
        auto length = read_uleb(in);
        // A spec must fit in 32 bits, since ColumnRef stores it as uint32_t.
        if (!spec || !length || *spec > 0xffffffffULL) return Error{"invalid column metadata"};
        ColumnRef ref;
        ref.spec = static_cast<uint32_t>(*spec) & ~kDeflateBit;
        ref.deflated = (*spec & kDeflateBit) != 0;
        ref.length = *length;
        // Compared without the deflate bit, so the same spec appearing once plain and once
        // deflated still counts as a duplicate.
        if (!columns.empty() && columns.back().spec >= ref.spec) return Error{"columns were not in normalized order"};
        columns.push_back(ref);
    }
    return columns;
}

// Linear search in which the first entry added for a spec wins. An absent spec yields an empty
// span, which the decoders read as nulls, or as falses for booleans.
std::span<const uint8_t> ColumnSlices::get(uint32_t spec) const {
    for (const Entry& e : m_columns)
        if (e.spec == spec) return e.data;
    return {};
}

uint8_t write_value(ByteVec& raw, const Scalar& value) {
    uint8_t code = kNull;
    switch (value.type) {
    case ScalarType::Null:
        break;
    case ScalarType::Boolean:
        code = value.bool_value ? kTrue : kFalse;
        break;
    case ScalarType::Uint:
        code = kUint;
        write_uleb(raw, value.uint_value);
        break;
    case ScalarType::Int:
        code = kInt;
        write_sleb(raw, value.int_value);
        break;
    case ScalarType::F64: {
        code = kFloat;
        uint8_t bytes[8];
        std::memcpy(bytes, &value.f64_value, 8);  // little-endian host
        raw.insert(raw.end(), bytes, bytes + 8);
        break;
    }
    case ScalarType::String:
        code = kString;
        raw.insert(raw.end(), value.bytes.begin(), value.bytes.end());
        break;
    case ScalarType::Bytes:
        code = kBytes;
        raw.insert(raw.end(), value.bytes.begin(), value.bytes.end());
        break;
    case ScalarType::Counter:
        code = kCounter;
        write_sleb(raw, value.int_value);
        break;
    case ScalarType::Timestamp:
        code = kTimestamp;
        write_sleb(raw, value.int_value);
        break;
    case ScalarType::Unknown:
        // Unknown values are written back with their own code and bytes, so they survive a decode
        // and re-encode unchanged.
        code = value.unknown_type_code;
        raw.insert(raw.end(), value.bytes.begin(), value.bytes.end());
        break;
    }
    return code;
}

void encode_value(UIntRleEncoder& meta, ByteVec& raw, const Scalar& value) {
    size_t before = raw.size();
    uint8_t code = write_value(raw, value);
    // The metadata length is measured from what write_value appended. Example: the string "abc"
    // adds three raw bytes and metadata 3 << 4 | 6 = 54.
    meta.append((static_cast<uint64_t>(raw.size() - before) << 4) | code);
}

uint64_t string_value_meta(size_t byte_length) { return (static_cast<uint64_t>(byte_length) << 4) | kString; }

void encode_raw_value(UIntRleEncoder& meta, ByteVec& raw, uint8_t code, std::span<const uint8_t> bytes) {
    raw.insert(raw.end(), bytes.begin(), bytes.end());
    meta.append((static_cast<uint64_t>(bytes.size()) << 4) | code);
}

// The value's bytes are cut from raw before the type is checked, so raw has already advanced even
// when the value is then rejected.
Result<Scalar> decode_value(uint64_t meta, std::span<const uint8_t>& raw) {
    uint64_t length = meta >> 4;
    uint8_t code = meta & 15;
    if (length > raw.size()) return Error{"value length exceeds the value column"};
    std::span<const uint8_t> bytes = raw.first(length);
    raw = raw.subspan(length);
    auto as_string = [&] { return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()); };
    // The uLEB must span exactly the value's bytes; leftover bytes make the value invalid, which
    // keeps each value to a single encoding.
    auto exact_uleb = [&](uint64_t& out) {
        std::span<const uint8_t> b = bytes;
        auto v = read_uleb(b);
        if (!v || !b.empty()) return false;
        out = *v;
        return true;
    };
    auto exact_sleb = [&](int64_t& out) {
        std::span<const uint8_t> b = bytes;
        auto v = read_sleb(b);
        if (!v || !b.empty()) return false;
        out = *v;
        return true;
    };
    Scalar s;
    switch (code) {
    case kNull:
    case kFalse:
    case kTrue:
        // Null and the booleans carry everything in their code and must have zero bytes.
        if (length != 0) return Error{"invalid value"};
        if (code == kNull) return s;
        return Scalar::boolean(code == kTrue);
    case kUint: {
        uint64_t v;
        if (!exact_uleb(v)) return Error{"invalid value"};
        return Scalar::uint64(v);
    }
    case kInt:
    case kCounter:
    case kTimestamp: {
        int64_t v;
        if (!exact_sleb(v)) return Error{"invalid value"};
        if (code == kInt) return Scalar::int64(v);
        if (code == kCounter) return Scalar::counter(v);
        return Scalar::timestamp(v);
    }
    case kFloat: {
        if (length != 8) return Error{"invalid value"};
        double d;
        std::memcpy(&d, bytes.data(), 8);
        return Scalar::f64(d);
    }
    case kString:
        if (!valid_utf8(as_string())) return Error{"invalid UTF-8 in a string value"};
        return Scalar::str(as_string());
    case kBytes:
        // Unlike strings, byte strings are not checked for valid UTF-8.
        return Scalar::byte_string(as_string());
    default:
        return Scalar::unknown(code, as_string());
    }
}

}  // namespace automerge::detail
