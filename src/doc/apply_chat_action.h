#pragma once

// Applying chat actions to the workspace document. An action that names something missing or
// fails a check changes nothing and still counts as applied: it is never an error. Callers that
// want to tell the person why (automation, the attachment flow) get the refusal's reason.

#include <automerge/document.h>

#include <optional>
#include <string>

#include "doc/change_journal.h"
#include "doc/message_id_index.h"
#include "records/chat_action.h"

namespace chat {

// Why an action changed nothing, in a few plain lower-case words ("unknown channel c_x",
// "invalid message id", "text longer than 65536 bytes", "channel c_general already exists").
// None when the action was applied, or was valid and found nothing to change (pinning a
// pinned message, marking read at the stored count).
using ChatActionRefusal = std::optional<std::string>;

struct ChatActionOutcome {
    // The action's change; none when it changed nothing (no change is committed then).
    std::optional<automerge::ChangeHash> change;
    ChatActionRefusal refusal;
};

// Applies `action` and commits its edits as one change. Ops that were already open are
// committed first as a change of their own. A refused action leaves the document unchanged.
ChatActionOutcome apply_chat_action_reporting(automerge::Document& doc, const ChatAction& action);

// The same, for callers that only need the change.
std::optional<automerge::ChangeHash> apply_chat_action(automerge::Document& doc, const ChatAction& action);

// Makes the action's edits in the open transaction without committing, for writers that put
// several steps into one change (the seeds). `footprint`, when given, collects the action's
// edits of the message lists.
ChatActionRefusal write_chat_action(automerge::Document& doc, const ChatAction& action,
                                    ChangeFootprint* footprint = nullptr);

}
