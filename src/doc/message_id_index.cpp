#include "doc/message_id_index.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace chat {

namespace {

struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

struct IndexEntry {
    std::vector<automerge::ChangeHash> heads;
    // A count per id: merged documents can hold the same id twice.
    std::unordered_map<std::string, std::uint32_t, StringHash, std::equal_to<>> counts;
    std::uint64_t last_used = 0;
};

constexpr size_t kKeptIndexes = 4;

std::mutex g_mutex;
std::vector<IndexEntry> g_entries;
std::uint64_t g_clock = 0;

IndexEntry build(const automerge::Document& doc, std::vector<automerge::ChangeHash> heads) {
    IndexEntry entry;
    entry.heads = std::move(heads);
    for_each_message_id(doc, [&](std::string id) { ++entry.counts[std::move(id)]; });
    return entry;
}

IndexEntry* find_entry(const std::vector<automerge::ChangeHash>& heads) {
    for (IndexEntry& entry : g_entries)
        if (entry.heads == heads) return &entry;
    return nullptr;
}

IndexEntry& keep(IndexEntry entry) {
    if (g_entries.size() < kKeptIndexes) {
        g_entries.push_back(std::move(entry));
        return g_entries.back();
    }
    auto oldest = std::min_element(g_entries.begin(), g_entries.end(),
                                   [](const IndexEntry& a, const IndexEntry& b) { return a.last_used < b.last_used; });
    *oldest = std::move(entry);
    return *oldest;
}

}

bool MessageIdIndex::contains_by_scan(const automerge::Document& doc, std::string_view id) {
    bool found = false;
    for_each_message_id(doc, [&](const std::string& stored) { found = found || stored == id; });
    return found;
}

bool MessageIdIndex::contains(const automerge::Document& doc, std::string_view id) {
    if (doc.pending_ops() > 0) return contains_by_scan(doc, id);
    std::vector<automerge::ChangeHash> heads = doc.heads();
    std::lock_guard lock(g_mutex);
    IndexEntry* entry = find_entry(heads);
    if (!entry) entry = &keep(build(doc, std::move(heads)));
    entry->last_used = ++g_clock;
    auto it = entry->counts.find(id);
    return it != entry->counts.end() && it->second > 0;
}

void MessageIdIndex::advance(const std::vector<automerge::ChangeHash>& before,
                             const std::vector<automerge::ChangeHash>& after, const MessageIdDelta& delta) {
    std::lock_guard lock(g_mutex);
    if (before == after || find_entry(after)) return;
    IndexEntry* entry = find_entry(before);
    if (!entry) return;
    entry->heads = after;
    for (const std::string& id : delta.added) ++entry->counts[id];
    for (const std::string& id : delta.removed) {
        auto it = entry->counts.find(id);
        if (it == entry->counts.end()) continue;
        if (--it->second == 0) entry->counts.erase(it);
    }
    entry->last_used = ++g_clock;
}

void MessageIdIndex::clear() {
    std::lock_guard lock(g_mutex);
    g_entries.clear();
}

}
