#pragma once

#include <automerge/document.h>

#include <string>
#include <string_view>

namespace chat {

// The read model of the workspace document as JSON: workspaces, categories, channels (with
// the unread count of `person_id`), people, the messages of every channel (reactions, edit
// history and, for thread roots, the ids of their replies) and who is in each call.
std::string read_model_json(const automerge::Document& doc, std::string_view person_id);

}
