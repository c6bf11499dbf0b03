// The keys of a map object in byte order, each with its ops. Nearly every map of a document is
// small (a record's fields), so the keys are kept in one sorted vector: no node per key, and a
// loaded map is filled by appending. A large map is cut into chunks of such vectors, so
// inserting keys in any order stays cheap. Key texts are kept once per document (KeyTable): a
// chat has a hundred thousand records with the same dozen field names.
#pragma once

#include "op.h"

#include <deque>
#include <memory>
#include <span>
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

    bool empty() const { return m_first.empty() && m_more.empty(); }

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
    void shrink_to_fit();

    // f(const std::string& key, const OpList& ops) for every key, in byte order.
    template <class F>
    void for_each(F&& f) const {
        for (const Chunk& chunk : const_cast<MapEntries*>(this)->chunks())
            for (const Entry& entry : chunk) f(m_keys->name(entry.key), entry.ops);
    }

private:
    struct Entry {
        uint32_t key;
        OpList ops;
    };
    // The keys in byte order, cut into chunks: one for a record's few fields, a few hundred for
    // a map of a hundred thousand keys, so a key goes in by moving at most a chunk's entries.
    using Chunk = std::vector<Entry>;
    static constexpr size_t kSplitAbove = 2048;
    static constexpr size_t kScanUpTo = 32;  // small maps compare key numbers, not texts
    bool less(uint32_t key, std::string_view name) const { return m_keys->name(key) < name; }
    // The chunks in order (none for an empty map).
    std::span<Chunk> chunks() {
        if (!m_more.empty()) return m_more;
        return m_first.empty() ? std::span<Chunk>() : std::span<Chunk>(&m_first, 1);
    }
    // The chunks as a list that can take another one.
    std::vector<Chunk>& chunk_list();
    // The chunk `name` belongs in: the first whose last key is not less, else the last.
    size_t chunk_for(std::span<Chunk> chunks, std::string_view name) const;

    const KeyTable* m_keys;
    Chunk m_first;               // the one chunk of a map that never needed a second
    std::vector<Chunk> m_more;   // all of them, once there is more than one
};

}  // namespace automerge::detail
