/*
 * Implements the run-length, delta and boolean column codecs. RleEncoder is a state machine that
 * holds the latest value in m_value until the next append shows whether it extends a run, joins a
 * literal or comes before nulls. It writes an sLEB header for each block: a positive count
 * followed by one value for a run, a negated count followed by each value for a literal, or zero
 * followed by a uLEB count for nulls. BooleanEncoder writes alternating run lengths that begin
 * with falses. The decoders read the same formats one row at a time, and DeltaDecoder adds up the
 * differences.
 */
#include "columns.h"

#include "leb128.h"

namespace automerge::detail {

namespace {

void write_one(ByteVec& out, uint64_t v) { write_uleb(out, v); }
void write_one(ByteVec& out, int64_t v) { write_sleb(out, v); }
// A string is written as its uLEB byte length followed by the bytes.
void write_one(ByteVec& out, const std::string& v) {
    write_uleb(out, v.size());
    out.insert(out.end(), v.begin(), v.end());
}

bool read_one(std::span<const uint8_t>& in, uint64_t& out) {
    auto v = read_uleb(in);
    if (!v) return false;
    out = *v;
    return true;
}
bool read_one(std::span<const uint8_t>& in, int64_t& out) {
    auto v = read_sleb(in);
    if (!v) return false;
    out = *v;
    return true;
}
bool read_one(std::span<const uint8_t>& in, std::string& out) {
    auto len = read_uleb(in);
    // A length beyond the remaining input fails instead of reading past it.
    if (!len || *len > in.size()) return false;
    out.assign(reinterpret_cast<const char*>(in.data()), *len);
    in = in.subspan(*len);
    return true;
}

}  // namespace

// The state machine follows the reference encoder: a lone value becomes a literal of one, equal
// neighbours become a run, and a literal that meets a repeat of its last value gives that value
// up to a new run of two.
template <class T>
void RleEncoder<T>::append(const T& value) {
    switch (m_state) {
    case State::Empty:
        // A first value is held as Lone until the next append shows whether it starts a run or a
        // literal.
        m_value = value;
        m_state = State::Lone;
        break;
    case State::Lone:
        if (m_value == value) {
            m_count = 2;
            m_state = State::Run;
        } else {
            m_literal.clear();
            m_literal.push_back(std::move(m_value));
            m_value = value;
            m_state = State::Literal;
        }
        break;
    case State::Run:
        if (m_value == value) {
            ++m_count;
        } else {
            // A different value ends the run; the new value is held as Lone because it may start
            // either a run or a literal.
            flush_run(m_value, m_count);
            m_value = value;
            m_state = State::Lone;
        }
        break;
    case State::Literal:
        // Example: appending 1, 2, 3, 3 writes a literal of 1 and 2 (header -2) and keeps 3 as a
        // run of two.
        if (m_value == value) {
            flush_literal();
            m_count = 2;
            m_state = State::Run;
        } else {
            m_literal.push_back(std::move(m_value));
            m_value = value;
        }
        break;
    case State::Nulls:
        flush_nulls(m_count);
        m_value = value;
        m_state = State::Lone;
        break;
    }
}

template <class T>
void RleEncoder<T>::append_null() {
    switch (m_state) {
    case State::Empty:
        m_count = 1;
        break;
    case State::Nulls:
        ++m_count;
        break;
    // A held lone value is written as a literal of one before the nulls start.
    case State::Lone:
        m_literal.clear();
        m_literal.push_back(std::move(m_value));
        flush_literal();
        m_count = 1;
        break;
    case State::Run:
        flush_run(m_value, m_count);
        m_count = 1;
        break;
    case State::Literal:
        m_literal.push_back(std::move(m_value));
        flush_literal();
        m_count = 1;
        break;
    }
    m_state = State::Nulls;
}

template <class T>
void RleEncoder<T>::append_repeated(const T& value, size_t count) {
    if (count == 0) return;
    append(value);
    if (count == 1) return;
    append(value);  // now a run of this value, whatever came before
    // After the two appends the state is Run, and m_count already includes any equal values
    // before, which adds count - 2. Example: append_repeated(5, 4) on an empty encoder goes Lone,
    // then a run of 2, then m_count 4.
    m_count += count - 2;
}

template <class T>
void RleEncoder<T>::append_nulls(size_t count) {
    if (count == 0) return;
    append_null();
    // append_null leaves the Nulls state with m_count covering earlier nulls too, so adding count
    // - 1 completes the run.
    m_count += count - 1;
}

template <class T>
void RleEncoder<T>::reset() {
    // clear keeps the capacity of m_literal and m_out, so an encoder reused for many columns
    // allocates once.
    m_state = State::Empty;
    m_count = 0;
    m_literal.clear();
    m_out.clear();
}

template <class T>
const ByteVec& RleEncoder<T>::finish() {
    switch (m_state) {
    case State::Empty:
        break;
    case State::Nulls:
        if (!m_out.empty()) flush_nulls(m_count);  // a column of nulls only is written as nothing
        break;
    case State::Lone:
        m_literal.clear();
        m_literal.push_back(std::move(m_value));
        flush_literal();
        break;
    case State::Run:
        flush_run(m_value, m_count);
        break;
    case State::Literal:
        m_literal.push_back(std::move(m_value));
        flush_literal();
        break;
    }
    m_state = State::Empty;
    return m_out;
}

template <class T>
void RleEncoder<T>::flush_run(const T& value, size_t count) {
    // A run header is the positive count as sLEB, followed by the value once.
    write_sleb(m_out, static_cast<int64_t>(count));
    write_one(m_out, value);
}

template <class T>
void RleEncoder<T>::flush_literal() {
    // A literal header is the negated count, followed by every value in order.
    write_sleb(m_out, -static_cast<int64_t>(m_literal.size()));
    for (const T& v : m_literal) write_one(m_out, v);
    m_literal.clear();
}

template <class T>
void RleEncoder<T>::flush_nulls(size_t count) {
    // A null run is a zero byte followed by the count as uLEB, not sLEB.
    m_out.push_back(0);
    write_uleb(m_out, count);
}

template class RleEncoder<uint64_t>;
template class RleEncoder<int64_t>;
template class RleEncoder<std::string>;

// A run length is written whenever the value flips. m_last starts false, so a column that begins
// with true first writes a false run of length zero.
void BooleanEncoder::append(bool value) {
    if (value == m_last) {
        ++m_count;
    } else {
        write_uleb(m_out, m_count);
        m_last = value;
        m_count = 1;
    }
}

void BooleanEncoder::append_repeated(bool value, uint64_t count) {
    if (count == 0) return;
    append(value);
    m_count += count - 1;
}

const ByteVec& BooleanEncoder::finish() {
    // Example: true, true, false encodes as 0, 2, 1.
    if (m_count > 0) write_uleb(m_out, m_count);
    m_count = 0;
    m_last = false;
    return m_out;
}

template <class T>
bool RleDecoder<T>::read_value(T& out) {
    return read_one(m_in, out);
}

template <class T>
bool RleDecoder<T>::next(std::optional<T>& value) {
    // The loop skips blocks of zero rows, such as a null run of zero. Past the end every call
    // succeeds with a null.
    while (m_remaining == 0) {
        if (m_in.empty()) {
            value.reset();
            return true;
        }
        auto header = read_sleb(m_in);
        if (!header) return false;
        if (*header > 0) {
            m_kind = Kind::Run;
            m_remaining = static_cast<uint64_t>(*header);
            if (!read_value(m_value)) return false;
        } else if (*header < 0) {
            m_kind = Kind::Literal;
            // Computed as -(header + 1) + 1 so that negating the most negative header cannot
            // overflow. Example: header -3 gives 2 + 1 = 3 values.
            m_remaining = static_cast<uint64_t>(-(*header + 1)) + 1;
        } else {
            auto count = read_uleb(m_in);
            if (!count) return false;
            m_kind = Kind::Nulls;
            m_remaining = *count;
        }
    }
    --m_remaining;
    switch (m_kind) {
    case Kind::Run:
        value = m_value;
        return true;
    case Kind::Literal: {
        T v{};
        if (!read_value(v)) return false;
        value = std::move(v);
        return true;
    }
    case Kind::Nulls:
        value.reset();
        return true;
    }
    return false;
}

template class RleDecoder<uint64_t>;

std::optional<size_t> count_uint_rows(std::span<const uint8_t> data, size_t limit) {
    size_t rows = 0;
    while (!data.empty()) {
        auto header = read_sleb(data);
        if (!header) return std::nullopt;
        uint64_t n;
        if (*header > 0) {
            n = static_cast<uint64_t>(*header);
            // A run's value is read only to skip past it.
            if (!read_uleb(data)) return std::nullopt;
        } else if (*header < 0) {
            n = static_cast<uint64_t>(-(*header + 1)) + 1;
            for (uint64_t i = 0; i < n; ++i)
                if (!read_uleb(data)) return std::nullopt;
        } else {
            auto count = read_uleb(data);
            if (!count) return std::nullopt;
            n = *count;
        }
        // Written as n > limit - rows so that adding cannot overflow; rows never exceeds limit, so
        // the subtraction cannot wrap.
        if (n > limit - rows) return std::nullopt;
        rows += n;
    }
    return rows;
}
template class RleDecoder<int64_t>;
template class RleDecoder<std::string>;

bool DeltaDecoder::next(std::optional<int64_t>& value) {
    std::optional<int64_t> delta;
    if (!m_rle.next(delta)) return false;
    if (!delta) {
        value.reset();
        return true;
    }
    // The addition is done in uint64_t, so an overflow wraps instead of being undefined.
    m_absolute = static_cast<int64_t>(static_cast<uint64_t>(m_absolute) + static_cast<uint64_t>(*delta));
    value = m_absolute;
    return true;
}

bool BooleanDecoder::next(bool& value) {
    while (m_remaining == 0) {
        if (m_in.empty()) {
            // Past the end every row reads as false.
            value = false;
            return true;
        }
        auto count = read_uleb(m_in);
        if (!count) return false;
        // Each count flips the value. m_value starts true, so the first count gives falses,
        // matching the encoder; a zero count yields no rows, and the loop reads the next count.
        m_value = !m_value;
        m_remaining = *count;
    }
    --m_remaining;
    value = m_value;
    return true;
}

}  // namespace automerge::detail
