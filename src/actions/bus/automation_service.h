#pragma once

// Runs automation requests against a workspace document: the same code answers orvo-chatctl
// on the data directory's store and the session bus in a running window.

#include <automerge/document.h>

#include <functional>
#include <string>
#include <string_view>

#include <orvo_ui/action_host.h>
#include <orvo_base/result.h>

#include "actions/bus/automation_request.h"
#include "actions/chat_resources.h"
#include "actions/chat_search_catalog.h"

namespace chat {

struct AutomationTarget {
    automerge::Document& doc;
    // The one dispatch path; its executor has "chat.action" registered, and "chat.operation"
    // when `runs_operations` is set.
    orvo_ui::ActionHost& host;
    std::string local_user;
    ResourceSelection selection;
    // Keeps the search catalog between requests; null builds a fresh one for each search.
    ChatCatalogCache* catalog = nullptr;
    // Whether view and effect operations ("open", "attach") can run here, that is a window.
    bool runs_operations = false;
    // Called after a request changed the document, to make the change durable; null when
    // the owner does that itself.
    std::function<orvo_base::Status()> commit;
    // Answers the sharing requests (invite, sync-server) where sync runs, that is a window;
    // null: they are refused.
    std::function<orvo_base::Result<std::string>(const AutomationRequest&)> sync;
};

// The request's answer as JSON text, or the error to report:
//   dump       the read model (read_model_json)
//   apply      {"action":"SendMessage","change":"<new head>"|null}
//   resources  the resource tree (resources_json)
//   invoke     {"resource":"…","action":"…","change":"<new head>"|null}
//   search     every result, all pages (search_hits_json)
//   invite, sync-server   the texts the sync handler answers with
// An unknown resource or action id, bad action JSON, a failed dispatch, an action that applying
// refused ("refused: {reason}", e.g. "refused: unknown channel c_x") or an operation where none
// can run are errors; the document is unchanged then. A valid action that changes nothing
// (pinning a pinned message) answers with a null change.
orvo_base::Result<std::string> run_automation_request(AutomationTarget& target, const AutomationRequest& request);

}
