#pragma once

// Applying chat actions to the workspace document. An action that names something missing or
// fails a check changes nothing and still counts as applied: there is no error to report.

#include <automerge/document.h>

#include <optional>

#include "actions/chat_action.h"
#include "doc/change_journal.h"
#include "doc/message_id_index.h"

namespace chat {

// Applies `action` and commits its edits as one change. Ops that were already open are
// committed first as a change of their own. Returns the action's change, or nothing when the
// action changed nothing (no change is committed then).
std::optional<automerge::ChangeHash> apply_chat_action(automerge::Document& doc, const ChatAction& action);

// Makes the action's edits in the open transaction without committing, for writers that put
// several steps into one change (the seeds). `footprint`, when given, collects the action's
// edits of the message lists.
void write_chat_action(automerge::Document& doc, const ChatAction& action, ChangeFootprint* footprint = nullptr);

}
