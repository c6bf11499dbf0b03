#include "doc/read_model_cache.h"

#include <algorithm>
#include <optional>
#include <set>

#include "doc/document_access.h"
#include "doc/read_ahead.h"
#include "doc/read_model.h"

namespace chat {

namespace {

using automerge::ObjId;

std::map<std::string, std::vector<VoiceParticipant>> read_calls(const automerge::Document& doc) {
    std::map<std::string, std::vector<VoiceParticipant>> calls;
    if (auto voice = get_map(doc, automerge::kRoot, "voice"))
        for (const std::string& channel : doc.keys(*voice))
            if (get_map(doc, *voice, channel)) calls.emplace(channel, voice_participants(doc, channel));
    return calls;
}

std::uint64_t count_top_level(const std::vector<Message>& messages) {
    return static_cast<std::uint64_t>(
        std::count_if(messages.begin(), messages.end(), [](const Message& m) { return !m.parent; }));
}

bool holds(const std::vector<ObjId>& sorted, ObjId id) { return std::binary_search(sorted.begin(), sorted.end(), id); }

// Whether two sorted sets share an element (the smaller one looked up in the larger one).
bool intersects(const std::vector<ObjId>& a, const std::vector<ObjId>& b) {
    const std::vector<ObjId>& small = a.size() < b.size() ? a : b;
    const std::vector<ObjId>& large = a.size() < b.size() ? b : a;
    return std::any_of(small.begin(), small.end(), [&](ObjId id) { return holds(large, id); });
}

bool any_touched(const std::vector<ObjId>& objects, const std::vector<ObjId>& changed) {
    return std::any_of(objects.begin(), objects.end(), [&](ObjId id) { return holds(changed, id); });
}

// The objects ops made since `heads` touched, sorted; nothing when the document cannot say
// (no heads to start from, or heads it does not hold).
std::optional<std::vector<ObjId>> changed_objects(const automerge::Document& doc,
                                                  const std::vector<automerge::ChangeHash>& heads) {
    if (heads.empty()) return std::nullopt;
    for (const automerge::ChangeHash& head : heads)
        if (!doc.has_change(head)) return std::nullopt;
    std::vector<ObjId> changed = doc.objects_changed_since(heads);
    std::sort(changed.begin(), changed.end());
    return changed;
}

}

ReadModelSnapshot read_snapshot(const automerge::Document& doc, const ReadModelRequest& request) {
    ReadModelSnapshot snapshot;
    snapshot.seeded = is_seeded(doc);
    snapshot.workspaces = list_workspaces(doc);
    snapshot.categories = list_categories(doc);
    snapshot.channels = list_channels(doc);
    for (Channel& channel : snapshot.channels) channel.unread = unread_count(doc, channel.id, request.local_person);
    snapshot.people = list_people(doc);
    if (!request.channel.empty()) snapshot.messages = read_messages(doc, request.channel);
    snapshot.calls = read_calls(doc);
    return snapshot;
}

void ReadModelCache::read_tables(const automerge::Document& doc) {
    m_snapshot.seeded = is_seeded(doc);
    m_snapshot.workspaces = list_workspaces(doc);
    m_snapshot.categories = list_categories(doc);
    m_snapshot.channels = list_channels(doc);
    m_snapshot.people = list_people(doc);
    m_snapshot.calls = read_calls(doc);
}

// Reads which list each channel has; a channel whose list appeared, went or was replaced
// loses its tally. Returns whether `selected` has the same list as before.
bool ReadModelCache::read_lists(const automerge::Document& doc, std::string_view selected) {
    auto messages = get_map(doc, automerge::kRoot, "messages");
    // Mostly nothing changed: compare in key order before building anything.
    bool same = true;
    std::size_t seen = 0;
    auto held = m_lists.begin();
    if (messages)
        doc.for_each_entry(*messages, [&](std::string_view channel, const automerge::Value& value) {
            auto list = object_of(value, automerge::ObjType::List);
            if (!list || !same) return;
            same = held != m_lists.end() && held->first == channel && held->second == *list;
            if (same) ++held;
            ++seen;
        });
    if (same && seen == m_lists.size()) return m_lists.contains(selected);

    std::map<std::string, ObjId, std::less<>> lists;
    if (messages)
        doc.for_each_entry(*messages, [&](std::string_view channel, const automerge::Value& value) {
            if (auto list = object_of(value, automerge::ObjType::List)) lists.emplace(channel, *list);
        });
    for (auto it = m_tallies.begin(); it != m_tallies.end();) {
        auto before = m_lists.find(it->first);
        auto now = lists.find(it->first);
        const bool kept = before == m_lists.end() ? now == lists.end()
                                                  : now != lists.end() && now->second == before->second;
        it = kept ? std::next(it) : m_tallies.erase(it);
    }
    auto before = m_lists.find(selected);
    auto now = lists.find(selected);
    const bool selected_kept = before != m_lists.end() && now != lists.end() && before->second == now->second;
    m_lists = std::move(lists);
    return selected_kept;
}

void ReadModelCache::read_selected_messages(const automerge::Document& doc, std::string_view channel) {
    m_selected_top_level.reset();
    if (channel.empty()) {
        m_snapshot.messages.clear();
        m_positions.clear();
        m_objects.clear();
        m_list_length = 0;
        return;
    }
    std::optional<PositionedMessages> ahead = take_read_ahead(doc, channel);
    PositionedMessages read = ahead ? std::move(*ahead) : read_positioned_messages(doc, channel, true);
    m_snapshot.messages = std::move(read.messages);
    m_positions = std::move(read.positions);
    m_objects = std::move(read.objects);
    m_list_length = read.list_length;
}

bool ReadModelCache::follow_selected_messages(const automerge::Document& doc, std::string_view channel,
                                              const std::vector<MessageListEdit>& edits) {
    std::vector<Message>& messages = m_snapshot.messages;
    std::vector<bool> stale(messages.size(), false);
    auto held = [&](std::size_t index) {
        auto it = std::lower_bound(m_positions.begin(), m_positions.end(), index);
        return static_cast<std::size_t>(it - m_positions.begin());
    };
    bool any = false;
    for (const MessageListEdit& edit : edits) {
        if (edit.channel != channel) continue;
        any = true;
        switch (edit.kind) {
        case MessageListEdit::Kind::Append:
            if (edit.index != m_list_length) return false;
            messages.emplace_back();
            m_objects.emplace_back();
            m_positions.push_back(edit.index);
            stale.push_back(true);
            ++m_list_length;
            break;
        case MessageListEdit::Kind::Remove: {
            if (edit.index >= m_list_length) return false;
            const std::size_t k = held(edit.index);
            std::size_t after = k;
            if (k < m_positions.size() && m_positions[k] == edit.index) {
                const auto at = static_cast<std::ptrdiff_t>(k);
                messages.erase(messages.begin() + at);
                m_objects.erase(m_objects.begin() + at);
                m_positions.erase(m_positions.begin() + at);
                stale.erase(stale.begin() + at);
            }
            for (std::size_t j = after; j < m_positions.size(); ++j) --m_positions[j];
            --m_list_length;
            break;
        }
        case MessageListEdit::Kind::Touch: {
            const std::size_t k = held(edit.index);
            if (k == m_positions.size() || m_positions[k] != edit.index) return false;
            stale[k] = true;
            break;
        }
        case MessageListEdit::Kind::Reset:
            return false;
        }
    }
    if (!any) return true;
    m_selected_top_level.reset();
    auto list = m_lists.find(channel);
    if (list == m_lists.end()) return false;
    if (doc.length(list->second) != m_list_length) return false;
    for (std::size_t k = 0; k < messages.size(); ++k) {
        if (!stale[k]) continue;
        auto item = doc.get(list->second, m_positions[k]);
        if (!item || !item->is_object || item->obj_type != automerge::ObjType::Map) return false;
        m_objects[k].clear();
        messages[k] = read_message(doc, item->obj, channel, m_objects[k]);
    }
    return true;
}

void ReadModelCache::follow_selected_list(const automerge::Document& doc, std::string_view channel, ObjId list,
                                          const std::vector<ObjId>& changed) {
    // Held messages by their message map; list items keep their maps, so what a change did not
    // touch is carried over wherever it now stands.
    m_selected_top_level.reset();
    std::vector<std::pair<ObjId, std::size_t>> held;
    held.reserve(m_objects.size());
    for (std::size_t k = 0; k < m_objects.size(); ++k) held.emplace_back(m_objects[k].front(), k);
    std::sort(held.begin(), held.end());

    std::vector<Message> messages;
    std::vector<std::size_t> positions;
    std::vector<std::vector<ObjId>> objects;
    const std::vector<automerge::Value> items = doc.list_items(list);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const automerge::Value& item = items[i];
        if (!item.is_object || item.obj_type != automerge::ObjType::Map) continue;
        auto found = std::lower_bound(held.begin(), held.end(), std::pair{item.obj, std::size_t{0}});
        if (found != held.end() && found->first == item.obj && !any_touched(m_objects[found->second], changed)) {
            messages.push_back(std::move(m_snapshot.messages[found->second]));
            objects.push_back(std::move(m_objects[found->second]));
        } else {
            objects.emplace_back();
            messages.push_back(read_message(doc, item.obj, channel, objects.back()));
        }
        positions.push_back(i);
    }
    m_snapshot.messages = std::move(messages);
    m_positions = std::move(positions);
    m_objects = std::move(objects);
    m_list_length = items.size();
}

bool ReadModelCache::follow_changed_objects(const automerge::Document& doc, const ReadModelRequest& request,
                                            const std::vector<ObjId>& changed) {
    // The root holds the tables and the message lists themselves: follow nothing through it.
    if (holds(changed, automerge::kRoot)) return false;
    read_tables(doc);
    const bool same_list = read_lists(doc, request.channel);
    for (auto it = m_tallies.begin(); it != m_tallies.end();) {
        auto list = m_lists.find(it->first);
        const bool touched = (list != m_lists.end() && holds(changed, list->second)) ||
                             intersects(it->second.message_maps, changed);
        it = touched ? m_tallies.erase(it) : std::next(it);
    }

    const std::string& channel = request.channel;
    if (channel.empty() || channel != m_request.channel || !same_list) {
        read_selected_messages(doc, channel);
    } else if (const ObjId list = m_lists.find(channel)->second; holds(changed, list)) {
        follow_selected_list(doc, channel, list, changed);
    } else {
        for (std::size_t k = 0; k < m_objects.size(); ++k) {
            if (!any_touched(m_objects[k], changed)) continue;
            m_selected_top_level.reset();
            const ObjId map = m_objects[k].front();
            m_objects[k].clear();
            m_snapshot.messages[k] = read_message(doc, map, channel, m_objects[k]);
        }
    }
    return true;
}

ReadModelCache::ChannelTally ReadModelCache::tally_channel(const automerge::Document& doc,
                                                           std::string_view channel) const {
    ChannelTally tally;
    auto list = m_lists.find(channel);
    if (list == m_lists.end()) return tally;
    const bool read_ahead = peek_read_ahead(doc, channel, [&](const PositionedMessages& read) {
        if (read.objects.size() != read.messages.size()) return false;  // read without its objects
        tally.top_level = count_top_level(read.messages);
        // Each message's objects start with its map.
        for (const std::vector<automerge::ObjId>& objects : read.objects)
            tally.message_maps.push_back(objects.front());
        return true;
    });
    if (!read_ahead) {
        for (const automerge::Value& item : doc.list_items(list->second)) {
            if (!item.is_object || item.obj_type != automerge::ObjType::Map) continue;
            tally.message_maps.push_back(item.obj);
            if (get_string(doc, item.obj, "parent").empty()) ++tally.top_level;
        }
    }
    std::sort(tally.message_maps.begin(), tally.message_maps.end());
    return tally;
}

void ReadModelCache::fill_unread(const automerge::Document& doc, const ReadModelRequest& request) {
    std::map<std::string, ChannelTally, std::less<>> tallies;
    for (Channel& channel : m_snapshot.channels) {
        std::uint64_t top_level = 0;
        if (channel.id == request.channel) {
            if (!m_selected_top_level) m_selected_top_level = count_top_level(m_snapshot.messages);
            top_level = *m_selected_top_level;
        } else {
            auto known = m_tallies.find(channel.id);
            ChannelTally tally = known != m_tallies.end() ? std::move(known->second) : tally_channel(doc, channel.id);
            top_level = tally.top_level;
            tallies.emplace(channel.id, std::move(tally));
        }
        channel.unread = unread_count_of(top_level, read_count(doc, channel.id, request.local_person));
    }
    m_tallies = std::move(tallies);
}

bool ReadModelCache::refresh(const automerge::Document& doc, const ReadModelRequest& request) {
    const bool settled = doc.pending_ops() == 0;
    std::vector<automerge::ChangeHash> heads = doc.heads();
    if (m_valid && settled && request == m_request && heads == m_heads) return false;

    bool followed = false;
    if (m_valid && settled) {
        if (auto edits = ChangeJournal::edits_between(m_heads, heads)) {
            std::set<std::string_view> edited;
            for (const MessageListEdit& edit : *edits) edited.insert(edit.channel);
            for (std::string_view channel : edited)
                if (auto it = m_tallies.find(channel); it != m_tallies.end()) m_tallies.erase(it);
            bool same_list = m_lists.contains(request.channel);
            if (heads != m_heads) {
                read_tables(doc);
                same_list = read_lists(doc, request.channel);
            }
            if (request.channel.empty() || request.channel != m_request.channel || !same_list ||
                !follow_selected_messages(doc, request.channel, *edits))
                read_selected_messages(doc, request.channel);
            m_last_kind = RefreshKind::Followed;
            followed = true;
        } else if (auto changed = changed_objects(doc, m_heads)) {
            followed = follow_changed_objects(doc, request, *changed);
            m_last_kind = RefreshKind::Targeted;
        }
    }
    if (!followed) {
        m_tallies.clear();
        read_tables(doc);
        read_lists(doc, request.channel);
        read_selected_messages(doc, request.channel);
        m_last_kind = RefreshKind::Full;
    }
    fill_unread(doc, request);
    m_request = request;
    m_heads = std::move(heads);
    m_valid = settled;
    return true;
}

}
