// The keys of a map object in byte order, each with its ops. Nearly every map of a document is
// small (a record's fields), so the keys are kept in one sorted vector: no node per key, and a
// loaded map is filled by appending. A map that grows past a thousand keys moves to a tree,
// so inserting keys in any order stays cheap.
#pragma once

#include "op.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace automerge::detail {

class MapEntries {
public:
    using Entry = std::pair<std::string, OpList>;

    bool empty() const { return size() == 0; }
    size_t size() const { return m_tree ? m_tree->size() : m_sorted.size(); }

    OpList* find(std::string_view key);
    const OpList* find(std::string_view key) const { return const_cast<MapEntries*>(this)->find(key); }
    // The ops at `key`, an empty list added when the key is new.
    OpList& find_or_add(std::string&& key);
    // The greatest key, if any.
    const std::string* last_key() const;
    // Adds a key greater than every key held (as a loaded map is filled).
    OpList& append(std::string&& key);
    // Gives back the room kept for more keys.
    void shrink_to_fit() { m_sorted.shrink_to_fit(); }

    // f(const std::string& key, const OpList& ops) for every key, in byte order.
    template <class F>
    void for_each(F&& f) const {
        if (m_tree)
            for (const auto& [key, ops] : *m_tree) f(key, ops);
        else
            for (const auto& [key, ops] : m_sorted) f(key, ops);
    }

private:
    static constexpr size_t kTreeAbove = 1024;
    void grow_into_tree();

    std::vector<Entry> m_sorted;
    std::unique_ptr<std::map<std::string, OpList, std::less<>>> m_tree;
};

}  // namespace automerge::detail
