#pragma once

// The document writes that are not chat actions: composer drafts and the local person record.

#include <automerge/document.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "doc/read_model_records.h"

namespace chat {

// The draft key of a thread's reply input: "{channel}::t::{root message}". A channel's own
// composer uses the channel id.
std::string thread_draft_key(std::string_view channel, std::string_view root_message);

// Leaves "drafts"[key] holding `text`, splicing only what differs, and commits that as one
// change. Returns whether anything changed (an empty text never creates a draft).
bool set_draft(automerge::Document& doc, std::string_view draft_key, std::string_view text);
bool clear_draft(automerge::Document& doc, std::string_view draft_key);

struct PersonFields {
    std::string id;
    std::string name;
    std::string initials;
    std::int64_t color_idx = 0;
    PersonStatus status = PersonStatus::Online;
};
// Writes "name", "initials", "color_idx" and "status" of "users"[id], each only where it
// differs from the stored value. Does not commit: the caller commits at the end of its update.
// Returns whether anything was written.
bool upsert_person(automerge::Document& doc, const PersonFields& person);

}
