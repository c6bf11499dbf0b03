#include "map_entries.h"

#include <algorithm>

namespace automerge::detail {

namespace {

bool key_less(const MapEntries::Entry& entry, std::string_view key) { return entry.first < key; }

}  // namespace

OpList* MapEntries::find(std::string_view key) {
    if (m_tree) {
        auto it = m_tree->find(key);
        return it == m_tree->end() ? nullptr : &it->second;
    }
    auto it = std::lower_bound(m_sorted.begin(), m_sorted.end(), key, key_less);
    return it == m_sorted.end() || it->first != key ? nullptr : &it->second;
}

OpList& MapEntries::find_or_add(std::string&& key) {
    if (m_tree) {
        auto it = m_tree->lower_bound(key);
        if (it == m_tree->end() || it->first != key) it = m_tree->emplace_hint(it, std::move(key), OpList{});
        return it->second;
    }
    auto it = std::lower_bound(m_sorted.begin(), m_sorted.end(), std::string_view(key), key_less);
    if (it != m_sorted.end() && it->first == key) return it->second;
    if (m_sorted.size() >= kTreeAbove) {
        grow_into_tree();
        return find_or_add(std::move(key));
    }
    return m_sorted.emplace(it, std::move(key), OpList{})->second;
}

const std::string* MapEntries::last_key() const {
    if (m_tree) return m_tree->empty() ? nullptr : &m_tree->rbegin()->first;
    return m_sorted.empty() ? nullptr : &m_sorted.back().first;
}

OpList& MapEntries::append(std::string&& key) {
    if (m_tree) return m_tree->emplace_hint(m_tree->end(), std::move(key), OpList{})->second;
    // Room for a record's fields at once rather than growing one by one; the loader gives back
    // what is left over (shrink_to_fit) when the map is complete.
    if (m_sorted.capacity() == 0) m_sorted.reserve(16);
    m_sorted.emplace_back(std::move(key), OpList{});
    return m_sorted.back().second;
}

void MapEntries::grow_into_tree() {
    m_tree = std::make_unique<std::map<std::string, OpList, std::less<>>>();
    for (Entry& entry : m_sorted) m_tree->emplace_hint(m_tree->end(), std::move(entry.first), std::move(entry.second));
    m_sorted = {};
}

}  // namespace automerge::detail
