#include "doc/read_model_cache.h"

#include "doc/document_access.h"
#include "doc/read_model.h"

namespace chat {

ReadModelSnapshot read_snapshot(const automerge::Document& doc, const ReadModelRequest& request) {
    ReadModelSnapshot snapshot;
    snapshot.seeded = is_seeded(doc);
    snapshot.workspaces = list_workspaces(doc);
    snapshot.categories = list_categories(doc);
    snapshot.channels = list_channels(doc);
    for (Channel& channel : snapshot.channels) channel.unread = unread_count(doc, channel.id, request.local_person);
    snapshot.people = list_people(doc);
    if (!request.channel.empty()) snapshot.messages = read_messages(doc, request.channel);
    if (auto voice = get_map(doc, automerge::kRoot, "voice"))
        for (const std::string& channel : doc.keys(*voice))
            if (get_map(doc, *voice, channel)) snapshot.calls.emplace(channel, voice_participants(doc, channel));
    return snapshot;
}

bool ReadModelCache::refresh(const automerge::Document& doc, const ReadModelRequest& request) {
    const bool settled = doc.pending_ops() == 0;
    if (m_valid && settled && request == m_request && doc.heads() == m_heads) return false;
    m_snapshot = read_snapshot(doc, request);
    m_request = request;
    m_heads = doc.heads();
    m_valid = settled;
    return true;
}

}
