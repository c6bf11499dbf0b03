// Column encoders and decoders: run-length, delta, boolean and value columns, byte-for-byte as
// the reference implementation writes them (the encoding of a change is hashed, so there must be
// exactly one).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace automerge::detail {

using ByteVec = std::vector<uint8_t>;

// Column types in the low three bits of a column spec.
enum ColumnType : uint32_t {
    kColGroup = 0,
    kColActor = 1,
    kColUInt = 2,
    kColDelta = 3,
    kColBoolean = 4,
    kColString = 5,
    kColValueMeta = 6,
    kColValue = 7,
};
inline constexpr uint32_t kDeflateBit = 8;
constexpr uint32_t column_spec(uint32_t id, uint32_t type) { return (id << 4) | type; }

// ---- encoders ----

// Run-length encoder for uLEB (uint64_t), sLEB (int64_t) and string (std::string) columns.
// `finish` returns the encoded column, which stays valid until the next `reset` (which keeps the
// buffers, so an encoder reused for many small columns allocates only once).
template <class T>
class RleEncoder {
public:
    void append(const T& value);
    void append_null();
    // `count` times append(value) / append_null(), in constant time.
    void append_repeated(const T& value, size_t count);
    void append_nulls(size_t count);
    const ByteVec& finish();
    void reset();

private:
    void write_value(const T& value);
    void flush_run(const T& value, size_t count);
    void flush_literal();
    void flush_nulls(size_t count);
    enum class State { Empty, Nulls, Lone, Run, Literal } m_state = State::Empty;
    T m_value{};
    size_t m_count = 0;
    std::vector<T> m_literal;  // a literal run's values before m_value
    ByteVec m_out;
};

using UIntRleEncoder = RleEncoder<uint64_t>;
using StringRleEncoder = RleEncoder<std::string>;

class DeltaEncoder {
public:
    void append(int64_t value) {
        m_rle.append(static_cast<int64_t>(static_cast<uint64_t>(value) - static_cast<uint64_t>(m_last)));
        m_last = value;
    }
    void append_null() { m_rle.append_null(); }
    void append_nulls(size_t count) { m_rle.append_nulls(count); }
    // Appends first, first + 1, ..., first + count - 1.
    void append_consecutive(int64_t first, size_t count) {
        if (count == 0) return;
        append(first);
        m_rle.append_repeated(1, count - 1);
        m_last = static_cast<int64_t>(static_cast<uint64_t>(first) + (count - 1));
    }
    const ByteVec& finish() { return m_rle.finish(); }
    void reset() {
        m_rle.reset();
        m_last = 0;
    }

private:
    RleEncoder<int64_t> m_rle;
    int64_t m_last = 0;
};

class BooleanEncoder {
public:
    void append(bool value);
    void append_repeated(bool value, uint64_t count);
    const ByteVec& finish();
    void reset() {
        m_out.clear();
        m_last = false;
        m_count = 0;
    }

private:
    bool m_last = false;
    uint64_t m_count = 0;
    ByteVec m_out;
};

// ---- decoders: each yields one row per `next`; a missing column reads as nulls ----

template <class T>
class RleDecoder {
public:
    explicit RleDecoder(std::span<const uint8_t> data = {}) : m_in(data) {}
    // Reads the next row: false on malformed data; `value` is empty for a null (and past the end).
    bool next(std::optional<T>& value);
    bool done() const { return m_remaining == 0 && m_in.empty(); }

    // Inside a run of one repeated value (or of nulls, which is also what follows the end): how
    // many more rows it surely gives, and its value (null for nulls). Zero when the next row
    // must be read to know.
    uint64_t run_left() const {
        if (done()) return UINT64_MAX;
        return m_kind == Kind::Literal ? 0 : m_remaining;
    }
    const T* run_value() const { return m_kind == Kind::Run && m_remaining > 0 ? &m_value : nullptr; }
    // Passes `rows` rows of the run (at most run_left()).
    void skip_in_run(uint64_t rows) {
        if (!done()) m_remaining -= rows;
    }

private:
    bool read_value(T& out);
    std::span<const uint8_t> m_in;
    enum class Kind { Run, Literal, Nulls } m_kind = Kind::Nulls;
    uint64_t m_remaining = 0;
    T m_value{};
};

using UIntRleDecoder = RleDecoder<uint64_t>;

// Counts the rows of a run-length column without decoding values; empty when malformed or
// longer than `limit`.
std::optional<size_t> count_uint_rows(std::span<const uint8_t> data, size_t limit);
using StringRleDecoder = RleDecoder<std::string>;

class DeltaDecoder {
public:
    explicit DeltaDecoder(std::span<const uint8_t> data = {}) : m_rle(data) {}
    bool next(std::optional<int64_t>& value);
    bool done() const { return m_rle.done(); }

    // The value of the row read last, and the run of one repeated difference that follows it
    // (see RleDecoder).
    int64_t last() const { return m_absolute; }
    uint64_t run_left() const { return m_rle.run_left(); }
    const int64_t* run_delta() const { return m_rle.run_value(); }
    void skip_in_run(uint64_t rows) {
        if (const int64_t* delta = run_delta())
            m_absolute = static_cast<int64_t>(static_cast<uint64_t>(m_absolute) + static_cast<uint64_t>(*delta) * rows);
        m_rle.skip_in_run(rows);
    }

private:
    RleDecoder<int64_t> m_rle;
    int64_t m_absolute = 0;
};

class BooleanDecoder {
public:
    explicit BooleanDecoder(std::span<const uint8_t> data = {}) : m_in(data) {}
    bool next(bool& value);
    bool done() const { return m_remaining == 0 && m_in.empty(); }

    // The run the next rows surely belong to (falses forever after the end).
    uint64_t run_left() const { return done() ? UINT64_MAX : m_remaining; }
    bool run_value() const { return done() ? false : m_value; }
    void skip_in_run(uint64_t rows) {
        if (!done()) m_remaining -= rows;
    }

private:
    std::span<const uint8_t> m_in;
    bool m_value = true;  // flips before the first run, which counts falses
    uint64_t m_remaining = 0;
};

}  // namespace automerge::detail
