// How far one input may expand while it is read: a file given to load, the change chunks of one
// apply_changes, or the changes of one sync message. Run-length columns let a few bytes declare
// millions of rows, and DEFLATE lets a kilobyte stand for a megabyte; every such expansion is
// taken from this one budget, sized by the input, so a hostile input fails early with an error
// instead of exhausting memory or time.
//
// The budget is not a proof that an input is hostile: real documents have long runs too (a
// thousand identical empty changes take a few bytes). The rates below are far above what real
// documents reach, and the floors admit any small document a person could make.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace automerge::detail {

class LoadBudget {
public:
    // Change rows a document chunk may list, and as many deps between them. A change typed one
    // character at a time costs about two bytes (its time difference and its character; every
    // other column is a run); a counter incremented in a change each time, or a stretch of empty
    // changes, all in the same second, costs nothing but runs: the floor admits 65,536 of them
    // (a file of a few hundred bytes, which loads in a few tenths of a second).
    static constexpr size_t kChangeRowsPerByte = 64;
    static constexpr size_t kMinChangeRows = size_t{1} << 16;
    // Bytes the input may expand to besides its ops: DEFLATE output (compressed columns and
    // compressed changes, all of them held at once) and the strings a run repeats for each of its
    // rows (change messages; keys and mark names where each op holds its own). Chat documents
    // compress three to five times; a column of one repeated character, a thousand times, and
    // the floor admits such columns up to 32 MiB.
    static constexpr size_t kExpandedBytesPerByte = 16;
    static constexpr size_t kMinExpandedBytes = size_t{32} << 20;

    // `max_ops`: the ops the input may expand to (see LoadOptions::max_ops).
    LoadBudget(size_t input_bytes, size_t max_ops)
        : m_ops(max_ops),
          m_change_rows(std::max(kMinChangeRows, scaled(input_bytes, kChangeRowsPerByte))),
          m_change_deps(m_change_rows),
          m_expanded_bytes(std::max(kMinExpandedBytes, scaled(input_bytes, kExpandedBytesPerByte))) {}

    size_t ops_left() const { return m_ops; }
    size_t change_rows_left() const { return m_change_rows; }
    size_t change_deps_left() const { return m_change_deps; }
    size_t expanded_bytes_left() const { return m_expanded_bytes; }

    // Each takes `n` when that many are left, and otherwise takes nothing and returns false.
    bool take_ops(size_t n) { return take(m_ops, n); }
    bool take_change_rows(size_t n) { return take(m_change_rows, n); }
    bool take_change_deps(size_t n) { return take(m_change_deps, n); }
    bool take_expanded_bytes(size_t n) { return take(m_expanded_bytes, n); }

private:
    static size_t scaled(size_t bytes, size_t rate) { return bytes > SIZE_MAX / rate ? SIZE_MAX : bytes * rate; }
    static bool take(size_t& left, size_t n) {
        if (n > left) return false;
        left -= n;
        return true;
    }

    size_t m_ops;
    size_t m_change_rows;
    size_t m_change_deps;
    size_t m_expanded_bytes;
};

}  // namespace automerge::detail
