#include "history.h"

#include "leb128.h"

#include <algorithm>
#include <cassert>

namespace automerge::detail {

void History::add(Change change) {
    for (const ChangeHash& dep : change.deps) {
        auto it = std::lower_bound(m_heads.begin(), m_heads.end(), dep);
        if (it != m_heads.end() && *it == dep) m_heads.erase(it);
    }
    m_heads.insert(std::lower_bound(m_heads.begin(), m_heads.end(), change.hash), change.hash);
    m_rows_by_actor[change.actor].push_back(m_records.size());
    m_max_op = std::max(m_max_op, change.max_op());
    m_index.set(change.hash, m_records.size());
    ChangeRecord record;
    record.hash = change.hash;
    record.chunk = std::move(change.chunk);
    record.actor = change.actor;
    record.op_count = static_cast<uint32_t>(change.op_count);
    record.seq = change.seq;
    record.start_op = change.start_op;
    record.time = change.time;
    m_records.push_back(std::move(record));
}

void History::reserve(size_t changes) {
    m_records.reserve(m_records.size() + changes);
    m_index.reserve(m_index.size() + changes);
}

// The chunk was checked when the change arrived, so reading it back cannot fail.
ChangeHeader History::header(size_t i) const {
    std::span<const uint8_t> in(m_records[i].chunk);
    in = in.subspan(9);
    auto contents_length = read_uleb(in);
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
    for (ChangeHash& h : header.deps) {
        std::memcpy(h.bytes.data(), in.data(), 32);
        in = in.subspan(32);
    }
    bytes();  // author
    uleb();   // seq
    uleb();   // start op
    read_sleb(in);
    auto message = bytes();
    if (!message.empty()) header.message = std::string_view(reinterpret_cast<const char*>(message.data()), message.size());
    size_t others = uleb();
    for (size_t k = 0; k < others; ++k) bytes();
    size_t columns = uleb();
    size_t data = 0;
    for (size_t k = 0; k < columns; ++k) {
        uleb();
        data += uleb();
    }
    header.extra = in.subspan(data);
    return header;
}

std::optional<size_t> History::index_of(const ChangeHash& hash) const {
    const size_t* row = m_index.find(hash);
    if (!row) return std::nullopt;
    return *row;
}

uint64_t History::last_seq(uint32_t actor) const {
    auto it = m_rows_by_actor.find(actor);
    return it == m_rows_by_actor.end() ? 0 : it->second.size();
}

std::optional<ChangeHash> History::change_of(uint32_t actor, uint64_t seq) const {
    auto it = m_rows_by_actor.find(actor);
    if (seq == 0 || it == m_rows_by_actor.end() || seq > it->second.size()) return std::nullopt;
    return m_records[it->second[seq - 1]].hash;
}

std::vector<size_t> History::rows_since(std::span<const ChangeHash> since) const {
    std::vector<bool> known(m_records.size(), false);
    std::vector<size_t> stack;
    for (const ChangeHash& h : since)
        if (auto i = index_of(h)) stack.push_back(*i);
    while (!stack.empty()) {
        size_t i = stack.back();
        stack.pop_back();
        if (known[i]) continue;
        known[i] = true;
        for (const ChangeHash& dep : header(i).deps)
            if (auto d = index_of(dep)) stack.push_back(*d);
    }
    std::vector<size_t> rows;
    for (size_t i = 0; i < m_records.size(); ++i)
        if (!known[i]) rows.push_back(i);
    return rows;
}

}  // namespace automerge::detail
