#include "history.h"

#include <algorithm>

namespace automerge::detail {

void History::add(Change change) {
    for (const ChangeHash& dep : change.deps) {
        auto it = std::lower_bound(m_heads.begin(), m_heads.end(), dep);
        if (it != m_heads.end() && *it == dep) m_heads.erase(it);
    }
    m_heads.insert(std::lower_bound(m_heads.begin(), m_heads.end(), change.hash), change.hash);
    m_rows_by_actor[change.actor].push_back(m_changes.size());
    m_max_op = std::max(m_max_op, change.max_op());
    change.ops.clear();
    change.ops.shrink_to_fit();
    m_index.emplace(change.hash, m_changes.size());
    m_changes.push_back(std::move(change));
}

std::optional<size_t> History::index_of(const ChangeHash& hash) const {
    auto it = m_index.find(hash);
    if (it == m_index.end()) return std::nullopt;
    return it->second;
}

uint64_t History::last_seq(uint32_t actor) const {
    auto it = m_rows_by_actor.find(actor);
    return it == m_rows_by_actor.end() ? 0 : it->second.size();
}

std::optional<ChangeHash> History::change_of(uint32_t actor, uint64_t seq) const {
    auto it = m_rows_by_actor.find(actor);
    if (seq == 0 || it == m_rows_by_actor.end() || seq > it->second.size()) return std::nullopt;
    return m_changes[it->second[seq - 1]].hash;
}

std::vector<size_t> History::rows_since(std::span<const ChangeHash> since) const {
    std::vector<bool> known(m_changes.size(), false);
    std::vector<size_t> stack;
    for (const ChangeHash& h : since)
        if (auto i = index_of(h)) stack.push_back(*i);
    while (!stack.empty()) {
        size_t i = stack.back();
        stack.pop_back();
        if (known[i]) continue;
        known[i] = true;
        for (const ChangeHash& dep : m_changes[i].deps)
            if (auto d = index_of(dep)) stack.push_back(*d);
    }
    std::vector<size_t> rows;
    for (size_t i = 0; i < m_changes.size(); ++i)
        if (!known[i]) rows.push_back(i);
    return rows;
}

}  // namespace automerge::detail
