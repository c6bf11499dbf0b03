/*
 * Runs one AutomationRequest against a target's document and returns either the reply text or an
 * error message. Apply and Invoke both end in run_encoded. It dispatches through the target's
 * host, commits when the document's heads moved and reports the new head as "change". Dump,
 * Resources and Search only read the document. Invite and SyncServer go to the target's sync
 * callback, and fail when it is not set.
 */
#include "actions/bus/automation_service.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include <orvo_actions/action_args.h>

#include "actions/bus/automation_json.h"
#include "actions/bus/read_model_json.h"
#include "actions/chat_action_definitions.h"
#include "actions/chat_dispatch.h"
#include "records/record_json.h"

namespace chat {
namespace {

using Answer = orvo_base::Result<std::string>;

// The change a request committed: the head that was not there before, else null.
nlohmann::ordered_json change_json(const std::vector<automerge::ChangeHash>& before,
                           const std::vector<automerge::ChangeHash>& after) {
    // Reports only the first head that is new. For example, before {a} and after {a, b} gives b's
    // hex, and unchanged heads give null.
    for (const automerge::ChangeHash& head : after)
        if (std::find(before.begin(), before.end(), head) == before.end()) return head.hex();
    return nullptr;
}

Answer run_encoded(AutomationTarget& target, const orvo_actions::EncodedAction& encoded,
                   orvo_actions::ActionContext context, nlohmann::ordered_json answer) {
    // Heads are captured before dispatch so a committed change can be detected by comparing them
    // afterwards.
    const std::vector<automerge::ChangeHash> before = target.doc.heads();
    orvo_actions::ActionStatus status = target.host.dispatch_encoded(encoded, std::move(context));
    if (!status) return Answer::failure(status.error().display());
    std::vector<automerge::ChangeHash> after = target.doc.heads();
    // A commit runs only when the heads moved and a commit callback exists, and a commit failure
    // is returned before any refusal is checked.
    if (after != before && target.commit) {
        if (orvo_base::Status committed = target.commit(); !committed) return Answer::failure(committed.error());
    }
    // A refused action changed nothing; the caller learns why instead of a null change.
    if (status.refusal()) return Answer::failure("refused: " + *status.refusal());
    answer["change"] = change_json(before, after);
    return answer.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Answer apply(AutomationTarget& target, const std::string& json) {
    auto action = read_chat_action(json);
    if (!action) return Answer::failure(action.error());
    // variant_name names the parsed action, and that name is sent back as "action".
    nlohmann::ordered_json answer = {{"action", variant_name(action.value())}};
    return run_encoded(target, encode_chat_action(action.value()), chat_action_context(action.value()),
                       std::move(answer));
}

Answer invoke(AutomationTarget& target, const AutomationRequest& request) {
    auto resource = resource_by_id(target.doc, target.selection, target.local_user, request.resource_id);
    if (!resource) return Answer::failure("unknown resource " + request.resource_id);
    const orvo_actions::ActionSpec* spec = resource->find_action(request.action_id);
    if (!spec) return Answer::failure("unknown action " + request.action_id + " of " + request.resource_id);
    orvo_actions::ActionArgs args;
    // Without a value, args stays empty and resolve gets no text parameter.
    if (request.value) args.set_text(std::string(orvo_actions::ActionParameter::kName), *request.value);
    const orvo_actions::EncodedAction encoded = spec->resolve(args);

    orvo_actions::ActionContext context;
    // Operations carry no chat-action JSON, so their context is filled in from the resource and
    // spec; they are refused when the target cannot run operations.
    if (encoded.is_operation()) {
        if (!target.runs_operations)
            return Answer::failure("\"" + spec->label() + "\" is " +
                                   (*encoded.operation_type == orvo_actions::OperationType::Effect ? "an effect"
                                                                                                   : "a view") +
                                   " operation and needs the chat window, which is not running");
        context.app_id = kChatAppId;
        context.app_name = kChatAppName;
        context.label = spec->label();
        context.subject = orvo_actions::ActionSubject{resource->kind(), resource->id(), resource->label()};
    } else if (auto action = read_chat_action(encoded.json)) {
        context = chat_action_context(action.value());
    }
    nlohmann::ordered_json answer = {{"resource", request.resource_id}, {"action", request.action_id}};
    return run_encoded(target, encoded, std::move(context), std::move(answer));
}

Answer search(AutomationTarget& target, const std::string& query) {
    std::optional<orvo_ui::SearchCatalog> fresh;
    // Uses the target's cached catalog when there is one, otherwise builds one into fresh, which
    // lives until return so the reference stays valid.
    const orvo_ui::SearchCatalog& catalog =
        target.catalog ? target.catalog->catalog(target.doc) : fresh.emplace(build_chat_catalog(target.doc));
    std::vector<orvo_ui::SearchHit> hits;
    std::optional<orvo_ui::SearchCursor> cursor;
    // Keeps fetching pages until query_page returns no next cursor, so every hit is collected; no
    // hits yields an empty JSON array.
    do {
        orvo_ui::SearchPage page = catalog.query_page(query, cursor);
        for (auto& hit : page.hits) hits.push_back(std::move(hit));
        cursor = page.next;
    } while (cursor);
    return search_hits_json(hits);
}

}  // namespace

orvo_base::Result<std::string> run_automation_request(AutomationTarget& target, const AutomationRequest& request) {
    switch (request.command) {
        case AutomationRequest::Command::Dump: return read_model_json(target.doc, target.local_user);
        case AutomationRequest::Command::Apply: return apply(target, request.action_json);
        case AutomationRequest::Command::Resources:
            return resources_json(root_resources(target.doc, target.selection, target.local_user));
        case AutomationRequest::Command::Invoke: return invoke(target, request);
        case AutomationRequest::Command::Search: return search(target, request.query);
        case AutomationRequest::Command::Invite:
        case AutomationRequest::Command::SyncServer:
            if (!target.sync) return Answer::failure("sharing the workspace needs the chat window's sync, which is not running");
            return target.sync(request);
    }
    // Reached only for a command value outside the enumerators handled above.
    return Answer::failure("unknown automation request");
}

}
