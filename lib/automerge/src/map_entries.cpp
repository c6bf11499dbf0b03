#include "map_entries.h"

#include <algorithm>

namespace automerge::detail {

uint32_t KeyTable::intern(std::string_view key) {
    auto it = m_ids.find(key);
    if (it != m_ids.end()) return it->second;
    const auto id = static_cast<uint32_t>(m_names.size());
    const std::string& name = m_names.emplace_back(key);
    m_ids.emplace(name, id);
    return id;
}

std::optional<uint32_t> KeyTable::find(std::string_view key) const {
    auto it = m_ids.find(key);
    if (it == m_ids.end()) return std::nullopt;
    return it->second;
}

OpList* MapEntries::find(std::string_view key) {
    if (empty()) return nullptr;
    auto id = m_keys->find(key);
    if (!id) return nullptr;
    if (m_tree) {
        auto it = m_tree->find(*id);
        return it == m_tree->end() ? nullptr : &it->second;
    }
    if (m_sorted.size() <= kScanUpTo) {
        for (Entry& entry : m_sorted)
            if (entry.key == *id) return &entry.ops;
        return nullptr;
    }
    auto it = std::lower_bound(m_sorted.begin(), m_sorted.end(), key,
                               [&](const Entry& entry, std::string_view k) { return m_keys->name(entry.key) < k; });
    return it == m_sorted.end() || it->key != *id ? nullptr : &it->ops;
}

OpList& MapEntries::find_or_add(uint32_t key) {
    if (m_tree) return (*m_tree)[key];
    const std::string& name = m_keys->name(key);
    auto it = std::lower_bound(m_sorted.begin(), m_sorted.end(), name,
                               [&](const Entry& entry, const std::string& k) { return m_keys->name(entry.key) < k; });
    if (it != m_sorted.end() && it->key == key) return it->ops;
    if (m_sorted.size() >= kTreeAbove) {
        grow_into_tree();
        return (*m_tree)[key];
    }
    return m_sorted.insert(it, Entry{key, OpList{}})->ops;
}

const std::string* MapEntries::last_key() const {
    if (m_tree) return m_tree->empty() ? nullptr : &m_keys->name(m_tree->rbegin()->first);
    return m_sorted.empty() ? nullptr : &m_keys->name(m_sorted.back().key);
}

OpList& MapEntries::append(uint32_t key) {
    if (m_tree) return m_tree->emplace_hint(m_tree->end(), key, OpList{})->second;
    // Room for a record's fields at once rather than growing one by one; the loader gives back
    // what is left over (shrink_to_fit) when the map is complete.
    if (m_sorted.capacity() == 0) m_sorted.reserve(16);
    m_sorted.push_back(Entry{key, OpList{}});
    return m_sorted.back().ops;
}

void MapEntries::grow_into_tree() {
    m_tree = std::make_unique<std::map<uint32_t, OpList, KeyLess>>(KeyLess{m_keys});
    for (Entry& entry : m_sorted) m_tree->emplace_hint(m_tree->end(), entry.key, std::move(entry.ops));
    m_sorted = {};
}

}  // namespace automerge::detail
