#pragma once

// The application's per-frame read model: the results of the read-model queries, rebuilt only
// where the document or the question changed. While the document's heads are the same and it
// has no uncommitted ops, its content is the same, so the last results are exactly what a fresh
// read would return and are kept. When the heads moved through changes the ChangeJournal knows
// (this process's chat actions and drafts), only what those changes can have altered is read
// again: the small tables (workspaces, categories, channels, people, calls, read marks) and,
// of the message lists, the messages the changes edited and the thread counts of their
// channels. After any other change (a merge, a raw write) everything is read afresh.
//
//   ReadModelCache cache;
//   cache.refresh(doc, {.local_person = me.id, .channel = selected_channel});  // every frame
//   for (const Channel& channel : cache.snapshot().channels) ...

#include <automerge/document.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "doc/change_journal.h"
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
    // Brings the snapshot up to date with `doc` for `request`; returns whether anything was read.
    bool refresh(const automerge::Document& doc, const ReadModelRequest& request);
    const ReadModelSnapshot& snapshot() const { return m_snapshot; }
    // Forgets the last results, so the next refresh reads everything.
    void invalidate() { m_valid = false; }

private:
    void read_tables(const automerge::Document& doc);
    void read_selected_messages(const automerge::Document& doc, std::string_view channel);
    // Applies the edits of the selected channel to its messages; false when they do not fit
    // what is held (the messages must then be read again).
    bool follow_selected_messages(const automerge::Document& doc, std::string_view channel,
                                  const std::vector<MessageListEdit>& edits);
    void fill_unread(const automerge::Document& doc, const ReadModelRequest& request);

    bool m_valid = false;
    std::vector<automerge::ChangeHash> m_heads;
    ReadModelRequest m_request;
    ReadModelSnapshot m_snapshot;
    // For the selected channel's messages: each one's list position, and the list's length.
    std::vector<std::size_t> m_positions;
    std::size_t m_list_length = 0;
    // Messages without a parent, per channel, as far as known.
    std::map<std::string, std::uint64_t, std::less<>> m_top_level;
};

// The snapshot a fresh read gives (what ReadModelCache keeps).
ReadModelSnapshot read_snapshot(const automerge::Document& doc, const ReadModelRequest& request);

}
