#include "doc/read_model_cache.h"

#include <algorithm>
#include <set>

#include "doc/document_access.h"
#include "doc/read_model.h"

namespace chat {

namespace {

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

void ReadModelCache::read_selected_messages(const automerge::Document& doc, std::string_view channel) {
    if (channel.empty()) {
        m_snapshot.messages.clear();
        m_positions.clear();
        m_list_length = 0;
        return;
    }
    PositionedMessages read = read_positioned_messages(doc, channel);
    m_snapshot.messages = std::move(read.messages);
    m_positions = std::move(read.positions);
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
            m_positions.push_back(edit.index);
            stale.push_back(true);
            ++m_list_length;
            break;
        case MessageListEdit::Kind::Remove: {
            if (edit.index >= m_list_length) return false;
            const std::size_t k = held(edit.index);
            std::size_t after = k;
            if (k < m_positions.size() && m_positions[k] == edit.index) {
                messages.erase(messages.begin() + static_cast<std::ptrdiff_t>(k));
                m_positions.erase(m_positions.begin() + static_cast<std::ptrdiff_t>(k));
                stale.erase(stale.begin() + static_cast<std::ptrdiff_t>(k));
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
    auto all = get_map(doc, automerge::kRoot, "messages");
    auto list = all ? get_list(doc, *all, channel) : std::nullopt;
    if (!list) return false;
    if (doc.length(*list) != m_list_length) return false;
    for (std::size_t k = 0; k < messages.size(); ++k) {
        if (!stale[k]) continue;
        auto item = doc.get(*list, m_positions[k]);
        if (!item || !item->is_object || item->obj_type != automerge::ObjType::Map) return false;
        messages[k] = read_message(doc, item->obj, channel);
    }
    return true;
}

void ReadModelCache::fill_unread(const automerge::Document& doc, const ReadModelRequest& request) {
    std::map<std::string, std::uint64_t, std::less<>> counts;
    for (Channel& channel : m_snapshot.channels) {
        std::uint64_t top_level = 0;
        if (auto known = m_top_level.find(channel.id); known != m_top_level.end()) top_level = known->second;
        else if (channel.id == request.channel) top_level = count_top_level(m_snapshot.messages);
        else top_level = top_level_count(doc, channel.id);
        counts.emplace(channel.id, top_level);
        channel.unread = unread_count_of(top_level, read_count(doc, channel.id, request.local_person));
    }
    m_top_level = std::move(counts);
}

bool ReadModelCache::refresh(const automerge::Document& doc, const ReadModelRequest& request) {
    const bool settled = doc.pending_ops() == 0;
    std::vector<automerge::ChangeHash> heads = doc.heads();
    if (m_valid && settled && request == m_request && heads == m_heads) return false;

    std::optional<std::vector<MessageListEdit>> edits;
    if (m_valid && settled) edits = ChangeJournal::edits_between(m_heads, heads);
    if (!edits) {
        m_top_level.clear();
        read_tables(doc);
        read_selected_messages(doc, request.channel);
    } else {
        std::set<std::string_view> edited;
        for (const MessageListEdit& edit : *edits) edited.insert(edit.channel);
        for (std::string_view channel : edited)
            if (auto it = m_top_level.find(channel); it != m_top_level.end()) m_top_level.erase(it);
        if (heads != m_heads) read_tables(doc);
        if (request.channel.empty() || request.channel != m_request.channel ||
            !follow_selected_messages(doc, request.channel, *edits))
            read_selected_messages(doc, request.channel);
    }
    fill_unread(doc, request);
    m_request = request;
    m_heads = std::move(heads);
    m_valid = settled;
    return true;
}

}
