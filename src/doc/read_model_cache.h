#pragma once

// The application's per-frame read model: the results of the read-model queries, rebuilt only
// where the document or the question changed. While the document's heads are the same and it
// has no uncommitted ops, its content is the same, so the last results are exactly what a fresh
// read would return and are kept. When the heads moved, the small tables (workspaces,
// categories, channels, people, calls, read marks) are read again, and of the message lists
// only what the changes can have altered:
//  - through changes the ChangeJournal knows (this process's chat actions and drafts), the
//    messages those changes edited and the thread counts of their channels;
//  - through any other changes (a merge, a sync), the messages holding an object the changes
//    touched and the thread counts of the channels whose lists or message maps they touched.
// When neither can be followed (the root map touched, heads the document no longer knows,
// uncommitted ops) everything is read afresh.
//
//   ReadModelCache cache;
//   cache.refresh(doc, {.local_person = me.id, .channel = selected_channel});  // every frame
//   for (const Channel& channel : cache.snapshot().channels) ...

#include <automerge/document.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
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

// How the last refresh that read anything brought the results up to date.
enum class RefreshKind {
    Full,      // everything read afresh
    Followed,  // through the ChangeJournal's records
    Targeted,  // through the objects the changes touched
};

class ReadModelCache {
public:
    // Brings the snapshot up to date with `doc` for `request`; returns whether anything was read.
    bool refresh(const automerge::Document& doc, const ReadModelRequest& request);
    const ReadModelSnapshot& snapshot() const { return m_snapshot; }
    // Forgets the last results, so the next refresh reads everything.
    void invalidate() { m_valid = false; }
    RefreshKind last_refresh_kind() const { return m_last_kind; }

private:
    // Messages without a parent in one channel list, and the message maps of the list (sorted),
    // so that a change touching one of them is noticed.
    struct ChannelTally {
        std::uint64_t top_level = 0;
        std::vector<automerge::ObjId> message_maps;
    };

    void read_tables(const automerge::Document& doc);
    bool read_lists(const automerge::Document& doc, std::string_view selected);
    void read_selected_messages(const automerge::Document& doc, std::string_view channel);
    // Applies the edits of the selected channel to its messages; false when they do not fit
    // what is held (the messages must then be read again).
    bool follow_selected_messages(const automerge::Document& doc, std::string_view channel,
                                  const std::vector<MessageListEdit>& edits);
    // Re-reads what the objects in `changed` (sorted) can have altered; false when the changes
    // cannot be followed that way.
    bool follow_changed_objects(const automerge::Document& doc, const ReadModelRequest& request,
                                const std::vector<automerge::ObjId>& changed);
    // Brings the selected channel's messages up to date with a list whose items may have moved.
    void follow_selected_list(const automerge::Document& doc, std::string_view channel, automerge::ObjId list,
                              const std::vector<automerge::ObjId>& changed);
    void fill_unread(const automerge::Document& doc, const ReadModelRequest& request);
    ChannelTally tally_channel(const automerge::Document& doc, std::string_view channel) const;

    bool m_valid = false;
    RefreshKind m_last_kind = RefreshKind::Full;
    std::vector<automerge::ChangeHash> m_heads;
    ReadModelRequest m_request;
    ReadModelSnapshot m_snapshot;
    // For the selected channel's messages: each one's list position, the list's length, and
    // the objects each one was read from (its message map first).
    std::vector<std::size_t> m_positions;
    std::size_t m_list_length = 0;
    std::vector<std::vector<automerge::ObjId>> m_objects;
    // Its messages without a parent, once counted (forgotten whenever the messages change).
    std::optional<std::uint64_t> m_selected_top_level;
    // The list object of each channel in "messages", as last read.
    std::map<std::string, automerge::ObjId, std::less<>> m_lists;
    // Of the channels other than the selected one, as far as known.
    std::map<std::string, ChannelTally, std::less<>> m_tallies;
};

// The snapshot a fresh read gives (what ReadModelCache keeps).
ReadModelSnapshot read_snapshot(const automerge::Document& doc, const ReadModelRequest& request);

}
