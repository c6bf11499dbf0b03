/*
 * Stores each applied change as a compact record, with its chunk bytes appended to one shared
 * buffer and its dependencies kept as row numbers in a flat array bounded by m_dep_start. It also
 * keeps an open-addressing hash index from change hash to row, each actor's rows in seq order, and
 * the heads in ascending order. add appends a sealed change, updating the heads at once unless a
 * batch is open, in which case end_batch recomputes them. add_unsealed loads a document chunk's
 * rows, where only the heads have hashes. seal then fills in each row once its change is rebuilt,
 * and finish_sealing drops the side tables that held unsealed messages and extras.
 */
#include "history.h"

#include "leb128.h"

#include <algorithm>
#include <cassert>

namespace automerge::detail {

void History::add(Change change) {
    // Outside a batch the heads are updated one change at a time: each dep that is a head is
    // removed, then the new hash is inserted in sorted place. For example, heads {A, B} plus a
    // change C with deps {A} give {B, C}.
    if (!m_batch_start) {
        for (const ChangeHash& dep : change.deps) {
            auto it = std::lower_bound(m_heads.begin(), m_heads.end(), dep);
            if (it != m_heads.end() && *it == dep) m_heads.erase(it);
        }
        m_heads.insert(std::lower_bound(m_heads.begin(), m_heads.end(), change.hash), change.hash);
    }
    // Rows are pushed in arrival order, so an actor's list is indexed by seq - 1 in row_of, and
    // its length is what last_seq reports.
    m_rows_by_actor[change.actor].push_back(m_records.size());
    m_max_op = std::max(m_max_op, change.max_op());
    ChangeRecord record;
    record.hash = change.hash;
    record.chunk_offset = m_chunks.size();
    record.chunk_length = static_cast<uint32_t>(change.chunk.size());
    m_chunks.insert(m_chunks.end(), change.chunk.begin(), change.chunk.end());
    record.actor = change.actor;
    record.op_count = static_cast<uint32_t>(change.op_count);
    record.seq = change.seq;
    record.start_op = change.start_op;
    record.time = change.time;
    record.has_message = change.message.has_value();
    record.has_extra = !change.extra.empty();
    // An applied change's deps were applied before it.
    for (const ChangeHash& dep : change.deps)
        if (auto row = index_of(dep)) m_deps.push_back(static_cast<uint32_t>(*row));
    // Pushed after this change's deps, so this entry closes the change's range in m_deps that seal
    // reads as m_dep_start[row] to m_dep_start[row + 1].
    m_dep_start.push_back(static_cast<uint32_t>(m_deps.size()));
    m_records.push_back(std::move(record));
    // Indexed after the push, so index_row sees the record count that includes this row when
    // deciding whether to grow.
    index_row(static_cast<uint32_t>(m_records.size() - 1));
}

// The heads after a batch: those before it that no added row depends on, and the added rows no
// later row depends on. A change's deps were all applied before it, so its dep rows are all of them.
void History::end_batch() {
    if (!m_batch_start) return;  // replaced meanwhile by a whole history
    const size_t start = *m_batch_start;
    m_batch_start.reset();
    // A batch that added no rows leaves the heads as they were.
    if (start >= m_records.size()) return;
    // Indexed by row - start, one flag per row added in the batch.
    std::vector<bool> depended_on(m_records.size() - start, false);
    std::vector<ChangeHash> covered;  // earlier heads now depended on
    for (size_t row = start; row < m_records.size(); ++row)
        for (uint32_t dep : dep_rows(row)) {
            if (dep >= start)
                depended_on[dep - start] = true;
            else
                covered.push_back(m_records[dep].hash);
        }
    std::sort(covered.begin(), covered.end());
    std::erase_if(m_heads,
                  [&](const ChangeHash& h) { return std::binary_search(covered.begin(), covered.end(), h); });
    // Erasing keeps the order, so the first kept entries stay sorted; the new heads are sorted on
    // their own and merged in, avoiding a full re-sort.
    const auto kept = static_cast<ptrdiff_t>(m_heads.size());  // still ascending
    for (size_t row = start; row < m_records.size(); ++row)
        if (!depended_on[row - start]) m_heads.push_back(m_records[row].hash);
    std::sort(m_heads.begin() + kept, m_heads.end());
    std::inplace_merge(m_heads.begin(), m_heads.begin() + kept, m_heads.end());
}

void History::place_in_index(uint32_t row) {
    // The mask works only because every index size is 64 times a power of two. Slots hold row + 1,
    // so 0 marks an empty slot.
    size_t mask = m_index.size() - 1;
    size_t i = ChangeHashHasher()(m_records[row].hash) & mask;
    while (m_index[i] != 0) i = (i + 1) & mask;
    m_index[i] = row + 1;
}

void History::index_row(uint32_t row) {
    // The index is kept at most half full. For example, with 64 slots the 33rd row fails the test,
    // and rebuild_index grows the index to 256 slots, the first doubling of 64 that reaches 33 ×
    // 4.
    if (m_records.size() * 2 <= m_index.size()) {
        place_in_index(row);
        return;
    }
    rebuild_index();
}

// Sized for every row, so sealing the unsealed ones never needs to grow it.
void History::rebuild_index() {
    size_t capacity = std::max<size_t>(64, m_index.size());
    while (capacity < m_records.size() * 4) capacity *= 2;
    m_index.assign(capacity, 0);
    for (uint32_t r = 0; r < m_records.size(); ++r)
        if (m_records[r].hash_known) place_in_index(r);
}

void History::reserve(size_t changes, size_t chunk_bytes) {
    m_records.reserve(m_records.size() + changes);
    m_dep_start.reserve(m_dep_start.size() + changes);
    m_chunks.reserve(m_chunks.size() + chunk_bytes);
}

// The chunk was checked when the change arrived, so reading it back cannot fail.
ChangeHeader History::header(size_t i) const {
    std::span<const uint8_t> in = chunk(i);
    in = in.subspan(9);
    auto contents_length = read_uleb(in);
    // The stored contents length must cover exactly the rest of the chunk.
    assert(contents_length && *contents_length == in.size());
    ChangeHeader header;
    auto uleb = [&] { return *read_uleb(in); };
    auto bytes = [&] {
        size_t n = uleb();
        auto b = in.first(n);
        in = in.subspan(n);
        return b;
    };
    size_t deps = uleb();
    header.deps.resize(deps);
    // Each dep is a raw 32-byte hash.
    for (ChangeHash& h : header.deps) {
        std::memcpy(h.bytes.data(), in.data(), 32);
        in = in.subspan(32);
    }
    bytes();  // author
    uleb();   // seq
    uleb();   // start op
    read_sleb(in);
    auto message = bytes();
    // An empty message reads back as no message.
    if (!message.empty()) header.message = std::string_view(reinterpret_cast<const char*>(message.data()), message.size());
    size_t others = uleb();
    for (size_t k = 0; k < others; ++k) bytes();
    size_t columns = uleb();
    size_t data = 0;
    // Each column gives an id and a data length; the lengths are summed to skip the column data,
    // and what follows it is the extra bytes.
    for (size_t k = 0; k < columns; ++k) {
        uleb();
        data += uleb();
    }
    header.extra = in.subspan(data);
    return header;
}

std::optional<size_t> History::index_of(const ChangeHash& hash) const {
    if (m_index.empty()) return std::nullopt;
    size_t mask = m_index.size() - 1;
    // Linear probing stops at the first empty slot; an index that was never built finds nothing.
    for (size_t i = ChangeHashHasher()(hash) & mask; m_index[i] != 0; i = (i + 1) & mask)
        if (m_records[m_index[i] - 1].hash == hash) return m_index[i] - 1;
    return std::nullopt;
}

uint64_t History::last_seq(uint32_t actor) const {
    auto it = m_rows_by_actor.find(actor);
    return it == m_rows_by_actor.end() ? 0 : it->second.size();
}

std::optional<size_t> History::row_of(uint32_t actor, uint64_t seq) const {
    auto it = m_rows_by_actor.find(actor);
    // Seqs count from 1, so seq 0, an unknown actor or a seq past the actor's count gives no row.
    if (seq == 0 || it == m_rows_by_actor.end() || seq > it->second.size()) return std::nullopt;
    return it->second[seq - 1];
}

void History::add_unsealed(std::vector<ChangeMeta> rows, const std::vector<std::pair<size_t, ChangeHash>>& heads) {
    assert(m_records.empty());
    m_records.reserve(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        const ChangeMeta& meta = rows[r];
        ChangeRecord record;
        record.actor = meta.actor;
        record.seq = meta.seq;
        // Until the row is sealed, start_op holds max_op + 1 and op_count is 0; unsealed() undoes
        // this.
        record.start_op = meta.max_op + 1;
        record.op_count = 0;
        record.time = meta.time;
        record.sealed = false;
        record.hash_known = false;
        m_records.push_back(record);
        m_rows_by_actor[meta.actor].push_back(r);
        m_max_op = std::max(m_max_op, meta.max_op);
    }
    // Only the listed head rows get a hash now; the others stay unhashed and unindexed until seal.
    for (const auto& [row, hash] : heads) {
        m_records[row].hash = hash;
        m_records[row].hash_known = true;
        m_heads.push_back(hash);
    }
    std::sort(m_heads.begin(), m_heads.end());
    m_unsealed_count = rows.size();
    m_dep_start.reserve(rows.size() + 1);
    for (size_t r = 0; r < rows.size(); ++r) {
        // The deps in the chunk's rows are already row numbers, so they are copied as they are.
        for (uint64_t d : rows[r].deps) m_deps.push_back(static_cast<uint32_t>(d));
        m_dep_start.push_back(static_cast<uint32_t>(m_deps.size()));
        // Messages and extras are kept aside only until sealing, since there is no chunk yet to
        // read them from.
        if (rows[r].message) m_unsealed_messages.emplace(r, std::move(*rows[r].message));
        if (!rows[r].extra.empty()) m_unsealed_extra.emplace(r, std::move(rows[r].extra));
    }
    rebuild_index();
}

std::vector<ChangeMeta> History::unsealed() const {
    std::vector<ChangeMeta> rows(m_unsealed_count);
    for (size_t r = 0; r < rows.size(); ++r) {
        const ChangeRecord& record = m_records[r];
        ChangeMeta& meta = rows[r];
        meta.actor = record.actor;
        meta.seq = record.seq;
        meta.max_op = record.start_op - 1;  // unsealed: start_op is max op + 1
        meta.time = record.time;
        Fields f = fields(r);
        meta.deps.assign(f.dep_rows.begin(), f.dep_rows.end());
        if (f.message) meta.message = std::string(*f.message);
        meta.extra.assign(f.extra.begin(), f.extra.end());
    }
    return rows;
}

void History::finish_sealing() {
    m_unsealed_count = 0;
    m_unsealed_messages = {};
    m_unsealed_extra = {};
}

void History::seal(size_t row, const Change& change) {
    ChangeRecord& record = m_records[row];
    bool indexed = record.hash_known;
    record.hash = change.hash;
    record.hash_known = true;
    record.sealed = true;
    record.chunk_offset = m_chunks.size();
    record.chunk_length = static_cast<uint32_t>(change.chunk.size());
    m_chunks.insert(m_chunks.end(), change.chunk.begin(), change.chunk.end());
    record.op_count = static_cast<uint32_t>(change.op_count);
    record.start_op = change.start_op;
    record.has_message = change.message.has_value();
    record.has_extra = !change.extra.empty();
    // A head was indexed when loaded; any other row is placed now.
    if (!indexed) index_row(static_cast<uint32_t>(row));
    // The rebuilt change lists its deps in hash order, which is how they are kept from now on.
    std::vector<uint32_t> deps;
    for (const ChangeHash& dep : change.deps)
        if (auto d = index_of(dep)) deps.push_back(static_cast<uint32_t>(*d));
    // The stored dep rows are replaced only when every dep hash resolved to a row; otherwise they
    // stay in their stored order.
    if (deps.size() == m_dep_start[row + 1] - m_dep_start[row])
        std::copy(deps.begin(), deps.end(), m_deps.begin() + m_dep_start[row]);
}

History::Fields History::fields(size_t i) const {
    Fields fields;
    fields.dep_rows = dep_rows(i);
    const ChangeRecord& record = m_records[i];
    // Unsealed rows read the side tables; a sealed row parses its chunk only when it has a message
    // or an extra.
    if (!record.sealed) {
        if (auto it = m_unsealed_messages.find(i); it != m_unsealed_messages.end()) fields.message = it->second;
        if (auto it = m_unsealed_extra.find(i); it != m_unsealed_extra.end()) fields.extra = it->second;
    } else if (record.has_message || record.has_extra) {
        ChangeHeader header = this->header(i);
        fields.message = header.message;
        fields.extra = header.extra;
    }
    return fields;
}

std::vector<size_t> History::rows_since(std::span<const ChangeHash> since) const {
    std::vector<bool> known(m_records.size(), false);
    std::vector<size_t> stack;
    // Hashes not in the history are ignored.
    for (const ChangeHash& h : since)
        if (auto i = index_of(h)) stack.push_back(*i);
    // Depth-first walk that marks the given changes and all their ancestors. For example, with row
    // 2 depending on 1 and 1 on 0, since = {hash of row 1} marks rows 0 and 1 and returns [2]. An
    // empty since returns every row in ascending order.
    while (!stack.empty()) {
        size_t i = stack.back();
        stack.pop_back();
        if (known[i]) continue;
        known[i] = true;
        for (size_t d : dep_rows(i)) stack.push_back(d);
    }
    std::vector<size_t> rows;
    for (size_t i = 0; i < m_records.size(); ++i)
        if (!known[i]) rows.push_back(i);
    return rows;
}

}  // namespace automerge::detail
