/*
 * Keeps up to four indexes of the message ids found in every "messages" channel list, each for one
 * set of heads, shared by the whole process behind one mutex. Each question goes through
 * entry_for. It reuses an entry whose heads match; otherwise it carries forward the most recently
 * used entry that ChangeJournal can bridge by replaying list edits; otherwise it builds a new
 * entry in place of the least recently used one. An entry stores each id string once, as a key of
 * a counted map, and holds each channel list as pointers to those keys. Counts and lists must
 * therefore change together, through add and drop.
 */
#include "doc/message_id_index.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "doc/change_journal.h"

namespace chat {

namespace {

// Transparent hashing, paired with std::equal_to<> in StringMap, lets find take a string_view
// without building a std::string.
struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

template <class Value>
using StringMap = std::unordered_map<std::string, Value, StringHash, std::equal_to<>>;

// A channel list as read: the id of each message map, nothing for other items.
using ReadIds = std::vector<std::optional<std::string>>;
// The same held by an index: each id points at its key in the index's counts (kept only once
// in memory); null for other items.
using ChannelIds = std::vector<const std::string*>;

// The index for a single set of heads. last_used is the g_clock tick of its latest use, and keep
// uses it to pick the entry to replace.
struct IndexEntry {
    std::vector<automerge::ChangeHash> heads;
    StringMap<ChannelIds> channels;
    // A count per id: merged documents can hold the same id twice.
    StringMap<std::uint32_t> counts;
    std::uint64_t last_used = 0;

    // Returns a pointer to the map's own key. It stays valid while that id's count is above zero,
    // because unordered_map elements do not move on rehash.
    const std::string* add(std::string_view id) {
        auto it = counts.find(id);
        if (it == counts.end()) it = counts.emplace(std::string(id), 0).first;
        ++it->second;
        return &it->first;
    }
    // A null pointer stands for a non-message item and is ignored. The key is erased when its
    // count reaches zero, so an id held twice after a merge survives one drop.
    void drop(const std::string* id) {
        if (!id) return;
        auto it = counts.find(*id);
        if (it != counts.end() && --it->second == 0) counts.erase(it);
    }
    // Keeps positions: a non-map item becomes a null slot, so an index in the result equals the
    // document's list position.
    ChannelIds add_all(const ReadIds& read) {
        ChannelIds ids;
        ids.reserve(read.size());
        for (const auto& id : read) ids.push_back(id ? add(*id) : nullptr);
        return ids;
    }
    void drop_all(const ChannelIds& ids) {
        for (const std::string* id : ids) drop(id);
    }
};

constexpr size_t kKeptIndexes = 4;

// Guards g_entries and g_clock. Every public entry point except contains_by_scan takes it before
// touching them.
std::mutex g_mutex;
std::vector<IndexEntry> g_entries;
std::uint64_t g_clock = 0;

ReadIds read_channel(const automerge::Document& doc, automerge::ObjId list) {
    ReadIds ids;
    for (const automerge::Value& item : doc.list_items(list)) {
        if (item.is_object && item.obj_type == automerge::ObjType::Map) ids.emplace_back(get_string(doc, item.obj, "id"));
        else ids.emplace_back();
    }
    return ids;
}

ReadIds read_channel(const automerge::Document& doc, std::string_view channel) {
    auto messages = get_map(doc, automerge::kRoot, "messages");
    auto list = messages ? get_list(doc, *messages, channel) : std::nullopt;
    return list ? read_channel(doc, *list) : ReadIds{};
}

// Keys of "messages" that are not lists get no channel entry.
IndexEntry build(const automerge::Document& doc, std::vector<automerge::ChangeHash> heads) {
    IndexEntry entry;
    entry.heads = std::move(heads);
    if (auto messages = get_map(doc, automerge::kRoot, "messages"))
        for (const std::string& channel : doc.keys(*messages))
            if (auto list = get_list(doc, *messages, channel))
                entry.channels.emplace(channel, entry.add_all(read_channel(doc, *list)));
    return entry;
}

// Brings `entry` forward through `edits` to the document `doc` (whose heads are `heads`).
// A list whose edits do not fit what the entry holds is read from the document again.
void follow(IndexEntry& entry, const std::vector<MessageListEdit>& edits, const automerge::Document& doc,
            std::vector<automerge::ChangeHash> heads) {
    // A channel in this set skips its later edits, because it is read whole from doc after the
    // loop. The set holds each channel once.
    std::set<std::string, std::less<>> reread;
    for (const MessageListEdit& edit : edits) {
        if (reread.count(edit.channel)) continue;
        // operator[] makes an empty list for a channel not held yet, so a first Append at index 0
        // starts it.
        ChannelIds& ids = entry.channels[edit.channel];
        switch (edit.kind) {
        case MessageListEdit::Kind::Append:
            // Only an append at the current end fits. With ids [a, b], Append at 2 adds c, while
            // Append at 5 shows that the entry and the edits disagree.
            if (edit.index != ids.size()) {
                reread.insert(edit.channel);
                break;
            }
            ids.push_back(entry.add(edit.id));
            break;
        case MessageListEdit::Kind::Remove:
            if (edit.index >= ids.size()) {
                reread.insert(edit.channel);
                break;
            }
            // The count is dropped before the slot is erased, while the pointer is still at hand.
            // With [a, b], Remove 1 leaves [a].
            entry.drop(ids[edit.index]);
            ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(edit.index));
            break;
        case MessageListEdit::Kind::Touch:
            break;  // a message's own edits never change its id
        case MessageListEdit::Kind::Reset:
            reread.insert(edit.channel);
            break;
        }
    }
    for (const std::string& channel : reread) {
        ChannelIds& ids = entry.channels[channel];
        // Old counts are released first, so an id missing from the new read loses its key.
        entry.drop_all(ids);
        ids = entry.add_all(read_channel(doc, channel));
        // An empty or vanished list leaves no channel entry, as build would.
        if (ids.empty()) entry.channels.erase(channel);
    }
    // The entry is changed in place, so it now answers only for the new heads.
    entry.heads = std::move(heads);
}

IndexEntry* find_entry(const std::vector<automerge::ChangeHash>& heads) {
    for (IndexEntry& entry : g_entries)
        if (entry.heads == heads) return &entry;
    return nullptr;
}

// Below kKeptIndexes the entry is appended; otherwise it overwrites the one with the lowest
// last_used. The returned reference holds until the next keep.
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

// The index for the document's heads: kept, carried forward from a kept one, or built.
// Called with the lock held.
IndexEntry& entry_for(const automerge::Document& doc) {
    std::vector<automerge::ChangeHash> heads = doc.heads();
    IndexEntry* entry = find_entry(heads);
    if (!entry) {
        std::vector<IndexEntry*> by_use;
        for (IndexEntry& kept : g_entries) by_use.push_back(&kept);
        // Most recent first, so the first entry the journal can bridge is the one carried forward.
        std::sort(by_use.begin(), by_use.end(), [](auto* a, auto* b) { return a->last_used > b->last_used; });
        for (IndexEntry* kept : by_use)
            if (auto edits = ChangeJournal::edits_between(kept->heads, heads)) {
                follow(*kept, *edits, doc, std::move(heads));
                entry = kept;
                break;
            }
    }
    if (!entry) entry = &keep(build(doc, std::move(heads)));
    // Every answer stamps its entry with a new tick, so ticks grow strictly from call to call.
    entry->last_used = ++g_clock;
    return *entry;
}

}

bool MessageIdIndex::contains_by_scan(const automerge::Document& doc, std::string_view id) {
    bool found = false;
    for_each_message_id(doc, [&](const std::string& stored) { found = found || stored == id; });
    return found;
}

bool MessageIdIndex::contains(const automerge::Document& doc, std::string_view id) {
    // Uncommitted ops are not reflected in the heads, so an index found by heads could be stale.
    // The scan reads the document as it is.
    if (doc.pending_ops() > 0) return contains_by_scan(doc, id);
    std::lock_guard lock(g_mutex);
    const IndexEntry& entry = entry_for(doc);
    auto it = entry.counts.find(id);
    // A stored count is never zero, because drop erases the key at zero.
    return it != entry.counts.end() && it->second > 0;
}

std::optional<std::size_t> MessageIdIndex::position_in_channel(const automerge::Document& doc,
                                                               std::string_view channel, std::string_view id) {
    std::lock_guard lock(g_mutex);
    const IndexEntry& entry = entry_for(doc);
    auto list = entry.channels.find(channel);
    if (list == entry.channels.end()) return std::nullopt;
    const ChannelIds& ids = list->second;
    // Linear walk that skips null slots and returns the first match, as locate_message's scan
    // does.
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i] && *ids[i] == id) return i;
    return std::nullopt;
}

void MessageIdIndex::clear() {
    std::lock_guard lock(g_mutex);
    // Only the entries go; g_clock keeps counting.
    g_entries.clear();
}

}
