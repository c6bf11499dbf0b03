// The changes a document holds, in the order they were applied (which is causal), with the
// index by hash and the current heads. Each change is kept as its chunk plus the few fields
// looked at often; the rest is read back from the chunk when needed.
//
// Changes read from a document chunk may stay unsealed for a while: known from the chunk's
// listing only (no bytes, and no hash unless the chunk names it as a head) until they are
// rebuilt from the op set. They are always the first rows.
#pragma once

#include "change.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace automerge::detail {

struct ChangeHashHasher {
    size_t operator()(const ChangeHash& h) const {
        size_t v;
        std::memcpy(&v, h.bytes.data(), sizeof(v));
        return v;
    }
};

struct ChangeRecord {
    ChangeHash hash;
    uint64_t chunk_offset = 0;  // where its uncompressed chunk, as hashed, sits in the history's bytes
    uint32_t chunk_length = 0;
    uint32_t actor = 0;
    uint64_t seq = 0;
    uint64_t start_op = 0;  // unsealed: max op + 1 (op_count stays 0 until sealed)
    int64_t time = 0;
    uint32_t op_count = 0;
    bool sealed = true;
    bool hash_known = true;
    bool has_message = false;  // sealed rows: whether reading the header can give anything but deps
    bool has_extra = false;

    uint64_t max_op() const { return start_op + op_count - 1; }
};

// A change as a document chunk lists it: everything but its ops, and no hash.
struct ChangeMeta {
    uint32_t actor = 0;
    uint64_t seq = 0;
    uint64_t max_op = 0;
    int64_t time = 0;
    std::optional<std::string> message;
    std::vector<uint64_t> deps;  // rows of earlier changes
    ByteVec extra;
};

// Header fields of a stored change, viewing its chunk.
struct ChangeHeader {
    std::vector<ChangeHash> deps;
    std::optional<std::string_view> message;
    std::span<const uint8_t> extra;
};

class History {
public:
    // Records an applied change; its ops are not kept (the op set has them).
    void add(Change change);
    // While a batch is open, add() leaves the heads as they were; closing it works out the heads
    // of every row added meanwhile at once. (One at a time, a change without deps costs a move
    // of every other head: loading many of them would take quadratic time.) Nothing may read
    // the heads while a batch is open.
    class Batch {
    public:
        explicit Batch(History& history) : m_history(history), m_opened(!history.m_batch_start) {
            if (m_opened) m_history.m_batch_start = m_history.size();
        }
        ~Batch() {
            if (m_opened) m_history.end_batch();
        }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        History& m_history;
        bool m_opened;
    };
    void reserve(size_t changes, size_t chunk_bytes);
    // Records the changes of a document chunk, unsealed, into an empty history. `heads` are the
    // chunk's heads with their rows.
    void add_unsealed(std::vector<ChangeMeta> rows, const std::vector<std::pair<size_t, ChangeHash>>& heads);
    bool complete() const { return m_unsealed_count == 0; }
    // The unsealed rows as the document chunk listed them.
    std::vector<ChangeMeta> unsealed() const;
    // Gives unsealed row `row` its rebuilt change (bytes, hash, ops counted).
    void seal(size_t row, const Change& change);
    // After every unsealed row is sealed.
    void finish_sealing();

    bool has(const ChangeHash& hash) const { return index_of(hash).has_value(); }
    std::optional<size_t> index_of(const ChangeHash& hash) const;
    const std::vector<ChangeRecord>& records() const { return m_records; }
    const ChangeRecord& at(size_t i) const { return m_records[i]; }
    std::span<const uint8_t> chunk(size_t i) const {
        return std::span<const uint8_t>(m_chunks).subspan(m_records[i].chunk_offset, m_records[i].chunk_length);
    }
    // Of sealed rows only.
    ChangeHeader header(size_t i) const;
    // The rows a change depends on, its message and its extra bytes, sealed or not.
    struct Fields {
        std::span<const uint32_t> dep_rows;
        std::optional<std::string_view> message;
        std::span<const uint8_t> extra;
    };
    Fields fields(size_t i) const;
    std::span<const uint32_t> dep_rows(size_t i) const {
        return std::span<const uint32_t>(m_deps).subspan(m_dep_start[i], m_dep_start[i + 1] - m_dep_start[i]);
    }
    // The row of the actor's change with this seq.
    std::optional<size_t> row_of(uint32_t actor, uint64_t seq) const;
    size_t size() const { return m_records.size(); }
    const std::vector<ChangeHash>& heads() const { return m_heads; }
    uint64_t last_seq(uint32_t actor) const;
    uint64_t max_op() const { return m_max_op; }

    // Rows not reachable from `since` (every row when empty), in applied order.
    std::vector<size_t> rows_since(std::span<const ChangeHash> since) const;

private:
    void end_batch();

    std::vector<ChangeRecord> m_records;
    ByteVec m_chunks;  // every change chunk, back to back in applied order
    void index_row(uint32_t row);
    void place_in_index(uint32_t row);
    void rebuild_index();
    // Open addressing over row numbers (row + 1; 0 is free), compared through the records.
    std::vector<uint32_t> m_index;
    std::unordered_map<uint32_t, std::vector<size_t>> m_rows_by_actor;  // rows in seq order
    std::vector<ChangeHash> m_heads;  // ascending
    std::optional<size_t> m_batch_start;  // the first row of the open batch
    uint64_t m_max_op = 0;
    // Every row's deps as rows, flat, with where each row's start (one more than the rows).
    std::vector<uint32_t> m_dep_start{0};
    std::vector<uint32_t> m_deps;
    // What only the listing tells of unsealed rows (the rest is in their records and deps): the
    // few messages and extra bytes.
    size_t m_unsealed_count = 0;
    std::unordered_map<size_t, std::string> m_unsealed_messages;
    std::unordered_map<size_t, ByteVec> m_unsealed_extra;
};

}  // namespace automerge::detail
