#pragma once

// Queries that turn the workspace document into plain records. They are pure: each call reads
// the document afresh and tolerates a partial or odd document (missing maps give empty
// results, entries of the wrong kind are skipped, missing values take their defaults).

#include <automerge/document.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doc/read_model_records.h"

namespace chat {

// Sorted by order (stable: equal orders stay in id order).
std::vector<Workspace> list_workspaces(const automerge::Document& doc);
std::vector<Category> list_categories(const automerge::Document& doc);
std::vector<Channel> list_channels(const automerge::Document& doc);
// In ascending id order.
std::vector<Person> list_people(const automerge::Document& doc);
// The channel's messages in posting (list) order.
std::vector<Message> read_messages(const automerge::Document& doc, std::string_view channel_id);
// The same, with each message's position in the channel list and the list's length (every
// item counted, message maps or not); with `with_objects`, also the objects each message was
// read from (as read_message names them).
struct PositionedMessages {
    std::vector<Message> messages;
    std::vector<std::size_t> positions;
    std::size_t list_length = 0;
    std::optional<automerge::ObjId> list;  // the channel's list, when there is one
    std::vector<std::vector<automerge::ObjId>> objects;
};
PositionedMessages read_positioned_messages(const automerge::Document& doc, std::string_view channel_id,
                                            bool with_objects = false);
// Talking participants first, then by person id.
std::vector<VoiceParticipant> voice_participants(const automerge::Document& doc, std::string_view channel_id);
std::string draft_text(const automerge::Document& doc, std::string_view draft_key);
// Messages of the channel without a parent.
std::uint64_t top_level_count(const automerge::Document& doc, std::string_view channel_id);
std::int64_t read_count(const automerge::Document& doc, std::string_view channel_id, std::string_view person_id);
// top_level_count − read_count, 0 when negative.
std::uint32_t unread_count_of(std::uint64_t top_level, std::int64_t read);
std::uint32_t unread_count(const automerge::Document& doc, std::string_view channel_id, std::string_view person_id);
bool is_seeded(const automerge::Document& doc);

// One message map read as a record (what read_messages does for each element).
Message read_message(const automerge::Document& doc, automerge::ObjId message, std::string_view channel_id);
// The same, adding to `objects` the message map first, then every object the record was read
// from (text, lists and their entries, attachment, agent work at any depth): a change that
// touches none of them leaves the record as it is.
Message read_message(const automerge::Document& doc, automerge::ObjId message, std::string_view channel_id,
                     std::vector<automerge::ObjId>& objects);

}
