#pragma once

// Messages in the document: the record a new message is stored from, and finding messages.

#include <automerge/document.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doc/read_model_records.h"
#include "records/agent_work.h"
#include "records/attachment.h"
#include "records/mention.h"
#include "records/resource_ref.h"

namespace chat {

// What insert_message stores for a new message.
struct MessageRecord {
    std::string author;
    std::int64_t ts = 0;
    std::string text;
    std::optional<std::string> parent;
    bool edited = false;
    std::vector<Reaction> reactions;  // groups; one stored entry per (emoji, person)
    std::vector<Mention> mentions;
    std::optional<ResourceRef> reference;
    std::optional<AgentWork> work;
    std::vector<HistoryEntry> history;
    std::optional<Attachment> attachment;
};

// Appends the message to "messages"[channel] unless a message with this id exists anywhere
// (then nothing changes). Returns `id` either way.
std::string insert_message(automerge::Document& doc, std::string_view channel, std::string_view id,
                           const MessageRecord& record);
// The writing half of insert_message, without the check that the id is new: for generators
// that make their own unique ids (benchmarks, imports). Returns the new message's list position.
std::size_t append_message(automerge::Document& doc, std::string_view channel, std::string_view id, const MessageRecord& record);
// insert_message under a fresh "m_" id; returns that id.
std::string insert_new_message(automerge::Document& doc, std::string_view channel, const MessageRecord& record);

// Where a message is: its channel list, its map and its position in the list.
struct MessageLocation {
    automerge::ObjId list;
    automerge::ObjId map;
    std::size_t index = 0;
};

// The first message map in "messages"[channel] whose "id" is `id`. Only that channel is searched
// (through MessageIdIndex, or by a scan while ops are uncommitted).
std::optional<MessageLocation> locate_message(const automerge::Document& doc, std::string_view channel,
                                              std::string_view id);
std::optional<automerge::ObjId> find_message(const automerge::Document& doc, std::string_view channel,
                                             std::string_view id);
// Whether any channel list holds a message map with this id (through MessageIdIndex).
bool message_exists(const automerge::Document& doc, std::string_view id);

}
