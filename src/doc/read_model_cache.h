#pragma once

// The application's per-frame read model: the results of the read-model queries, rebuilt only
// when the document or the question changed. While the document's heads are the same and it
// has no uncommitted ops, its content is the same, so the last results are exactly what a fresh
// read would return and are kept.
//
//   ReadModelCache cache;
//   cache.refresh(doc, {.local_person = me.id, .channel = selected_channel});  // every frame
//   for (const Channel& channel : cache.snapshot().channels) ...

#include <automerge/document.h>

#include <map>
#include <string>
#include <vector>

#include "doc/read_model_records.h"

namespace chat {

struct ReadModelRequest {
    std::string local_person;  // whose unread counts the channels carry
    std::string channel;       // whose messages are read; empty for none
    bool operator==(const ReadModelRequest&) const = default;
};

struct ReadModelSnapshot {
    bool seeded = false;
    std::vector<Workspace> workspaces;
    std::vector<Category> categories;
    std::vector<Channel> channels;  // unread filled for the local person
    std::vector<Person> people;
    std::vector<Message> messages;  // of the requested channel
    std::map<std::string, std::vector<VoiceParticipant>> calls;  // voice channel id → participants
};

class ReadModelCache {
public:
    // Brings the snapshot up to date with `doc` for `request`; returns whether it was rebuilt.
    bool refresh(const automerge::Document& doc, const ReadModelRequest& request);
    const ReadModelSnapshot& snapshot() const { return m_snapshot; }
    // Forgets the last results, so the next refresh rebuilds.
    void invalidate() { m_valid = false; }

private:
    bool m_valid = false;
    std::vector<automerge::ChangeHash> m_heads;
    ReadModelRequest m_request;
    ReadModelSnapshot m_snapshot;
};

// The snapshot a fresh read gives (what ReadModelCache keeps).
ReadModelSnapshot read_snapshot(const automerge::Document& doc, const ReadModelRequest& request);

}
