/*
 * Numbers each key text once and keeps a map's entries ordered by key text, in one chunk until a
 * chunk grows past its limit and is split in two. Lookups binary-search for the chunk by its last
 * key, then search inside it; a single chunk of at most 32 entries is scanned by id instead.
 * find_or_add inserts in order and splits; append only adds at the end and opens a new chunk when
 * the last one is full.
 */
#include "map_entries.h"

#include <algorithm>

namespace automerge::detail {

uint32_t KeyTable::intern(std::string_view key) {
    auto it = m_ids.find(key);
    if (it != m_ids.end()) return it->second;
    const auto id = static_cast<uint32_t>(m_names.size());
    // A deque does not move its strings as it grows, so the view stored as the index key stays
    // valid.
    const std::string& name = m_names.emplace_back(key);
    m_ids.emplace(name, id);
    return id;
}

std::optional<uint32_t> KeyTable::find(std::string_view key) const {
    auto it = m_ids.find(key);
    if (it == m_ids.end()) return std::nullopt;
    return it->second;
}

std::vector<MapEntries::Chunk>& MapEntries::chunk_list() {
    // The first chunk moves into the list only while the list is empty; m_first is left empty
    // either way, so chunks() reads m_more from then on.
    if (m_more.empty() && !m_first.empty()) m_more.push_back(std::move(m_first));
    m_first = Chunk();
    return m_more;
}

size_t MapEntries::chunk_for(std::span<Chunk> chunks, std::string_view name) const {
    auto it = std::lower_bound(chunks.begin(), chunks.end(), name,
                               [&](const Chunk& chunk, std::string_view k) { return less(chunk.back().key, k); });
    // A name greater than every last key goes to the last chunk, at its end.
    return it == chunks.end() ? chunks.size() - 1 : static_cast<size_t>(it - chunks.begin());
}

OpList* MapEntries::find(std::string_view key) {
    if (empty()) return nullptr;
    auto id = m_keys->find(key);
    if (!id) return nullptr;
    std::span<Chunk> all = chunks();
    // The id found above is the key's only id, so a small single chunk can be scanned by id
    // without comparing texts.
    if (m_more.empty() && m_first.size() <= kScanUpTo) {
        for (Entry& entry : all.front())
            if (entry.key == *id) return &entry.ops;
        return nullptr;
    }
    Chunk& chunk = all[chunk_for(all, key)];
    auto it = std::lower_bound(chunk.begin(), chunk.end(), key, [&](const Entry& e, std::string_view k) { return less(e.key, k); });
    return it == chunk.end() || it->key != *id ? nullptr : &it->ops;
}

OpList& MapEntries::find_or_add(uint32_t key) {
    if (empty()) return append(key);
    const std::string& name = m_keys->name(key);
    std::span<Chunk> all = chunks();
    size_t c = chunk_for(all, name);
    Chunk& chunk = all[c];
    auto it = std::lower_bound(chunk.begin(), chunk.end(), name, [&](const Entry& e, const std::string& k) { return less(e.key, k); });
    if (it != chunk.end() && it->key == key) return it->ops;
    auto at = static_cast<size_t>(it - chunk.begin());
    chunk.insert(it, Entry{key, OpList{}});
    if (chunk.size() <= kSplitAbove) return chunk[at].ops;
    // The upper half becomes a chunk of its own, right after this one.
    std::vector<Chunk>& list = chunk_list();
    // E.g. a chunk reaching 2049 entries keeps 1024 and the next one holds 1025; an entry inserted
    // at 1500 is then found in the new chunk at 476.
    const size_t half = list[c].size() / 2;
    Chunk upper(std::make_move_iterator(list[c].begin() + static_cast<ptrdiff_t>(half)),
                std::make_move_iterator(list[c].end()));
    list[c].erase(list[c].begin() + static_cast<ptrdiff_t>(half), list[c].end());
    list.insert(list.begin() + static_cast<ptrdiff_t>(c + 1), std::move(upper));
    return at >= half ? list[c + 1][at - half].ops : list[c][at].ops;
}

const std::string* MapEntries::last_key() const {
    if (empty()) return nullptr;
    return &m_keys->name(const_cast<MapEntries*>(this)->chunks().back().back().key);
}

OpList& MapEntries::append(uint32_t key) {
    if (m_first.empty() && m_more.empty()) {
        // Room for a record's fields at once rather than growing one by one; the loader gives
        // back what is left over (shrink_to_fit) when the map is complete.
        m_first.reserve(16);
        m_first.push_back(Entry{key, OpList{}});
        return m_first.back().ops;
    }
    Chunk* last = &chunks().back();
    // A full last chunk gets a new one after it instead of growing, so appending fills each chunk
    // to 2048 before starting the next.
    if (last->size() >= kSplitAbove) {
        std::vector<Chunk>& list = chunk_list();
        list.emplace_back().reserve(kSplitAbove);
        last = &list.back();
    }
    last->push_back(Entry{key, OpList{}});
    return last->back().ops;
}

void MapEntries::shrink_to_fit() {
    m_more.shrink_to_fit();
    if (!empty()) chunks().back().shrink_to_fit();
}

}  // namespace automerge::detail
