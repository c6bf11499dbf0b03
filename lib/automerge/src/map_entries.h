// The keys of a map object in byte order, each with its ops. Nearly every map of a document is
// small (a record's fields), so the keys are kept in one sorted vector: no node per key, and a
// loaded map is filled by appending. A map that grows past a thousand keys moves to a tree, so
// inserting keys in any order stays cheap. Key texts are kept once per document (KeyTable): a
// chat has a hundred thousand records with the same dozen field names.
#pragma once

#include "op.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace automerge::detail {

class KeyTable {
public:
    uint32_t intern(std::string_view key);
    std::optional<uint32_t> find(std::string_view key) const;
    const std::string& name(uint32_t id) const { return m_names[id]; }

private:
    std::deque<std::string> m_names;                       // stays where it is as it grows
    std::unordered_map<std::string_view, uint32_t> m_ids;  // views into m_names
};

class MapEntries {
public:
    explicit MapEntries(const KeyTable* keys) : m_keys(keys) {}

    bool empty() const { return size() == 0; }
    size_t size() const { return m_tree ? m_tree->size() : m_sorted.size(); }

    // `key` interned or not (a key never interned is in no map).
    OpList* find(std::string_view key);
    const OpList* find(std::string_view key) const { return const_cast<MapEntries*>(this)->find(key); }
    // The ops at interned key `key`, an empty list added when the key is new.
    OpList& find_or_add(uint32_t key);
    // The greatest key, if any.
    const std::string* last_key() const;
    // Adds a key greater than every key held (as a loaded map is filled).
    OpList& append(uint32_t key);
    // Gives back the room kept for more keys.
    void shrink_to_fit() { m_sorted.shrink_to_fit(); }

    // f(const std::string& key, const OpList& ops) for every key, in byte order.
    template <class F>
    void for_each(F&& f) const {
        if (m_tree)
            for (const auto& [key, ops] : *m_tree) f(m_keys->name(key), ops);
        else
            for (const Entry& entry : m_sorted) f(m_keys->name(entry.key), entry.ops);
    }

private:
    struct Entry {
        uint32_t key;
        OpList ops;
    };
    struct KeyLess {
        const KeyTable* keys;
        bool operator()(uint32_t a, uint32_t b) const { return keys->name(a) < keys->name(b); }
    };
    static constexpr size_t kTreeAbove = 1024;
    static constexpr size_t kScanUpTo = 32;  // small maps compare key numbers, not texts
    void grow_into_tree();

    const KeyTable* m_keys;
    std::vector<Entry> m_sorted;
    std::unique_ptr<std::map<uint32_t, OpList, KeyLess>> m_tree;
};

}  // namespace automerge::detail
