/*
 * Runs actions against the document through a local transport and the given executor, then reports
 * each successful one, with its heads before and after, to an optional BoundDispatch.
 * dispatch_with_context encodes the action, merges the caller's context and hands off to
 * dispatch_encoded. A failure during execution is logged once through fail().
 */
#include "orvo_ui/action_host.h"

#include <iostream>

namespace orvo_ui {

ActionHost::ActionHost(automerge::Document& doc, const orvo_actions::Executor& executor, BoundDispatch* bound)
    : m_doc(doc), m_executor(executor), m_bound(bound) {}

// Logs to the sink when one is set, otherwise to standard error with a prefix, and returns the
// error as the status.
orvo_actions::ActionStatus ActionHost::fail(const orvo_actions::ActionError& error) {
    const std::string line = "action dispatch failed: " + error.display();
    if (m_warn)
        m_warn(line);
    else
        std::cerr << "orvo_ui: warning: " << line << '\n';
    return error;
}

orvo_actions::ActionStatus ActionHost::dispatch_with_context(std::string_view kind, const Encoder& encode,
                                                             orvo_actions::ActionContext context,
                                                             const orvo_actions::ActionContext* caller) {
    orvo_actions::ActionResult<std::string> json = encode();
    // An encoding error is returned at once, before the context or the document is touched, and
    // fail() is not called for it.
    if (!json) return json.error();
    // Fields the caller filled win; only its empty parts are taken from `context`.
    if (caller) context = caller->enriched_by(context);
    return dispatch_encoded(orvo_actions::EncodedAction{std::string(kind), std::move(json.value()), std::nullopt},
                            std::move(context));
}

orvo_actions::ActionStatus ActionHost::dispatch_encoded(const orvo_actions::EncodedAction& encoded,
                                                        orvo_actions::ActionContext context) {
    std::optional<std::vector<automerge::ChangeHash>> bound_before;
    if (m_bound) bound_before = m_bound->typed_action_before(m_doc);
    // The bound layer's state is used when it gives one; otherwise the document's own heads.
    std::vector<automerge::ChangeHash> before = bound_before ? *bound_before : m_doc.heads();
    const automerge::Bytes& actor = m_doc.actor_id().bytes;
    // Any actor a caller put in the context is replaced with this document's actor id.
    context.actor.assign(actor.begin(), actor.end());

    orvo_actions::ActionStatus status =
        orvo_actions::dispatch_by_with_context(m_transport, m_executor, encoded, context);
    if (!status) return fail(status.error());
    // Reported only when a bound layer exists and supplied a before state; after is read once
    // execution has finished.
    if (m_bound && bound_before) m_bound->report_typed_action(context, std::move(before), m_doc.heads());
    return status;
}

}  // namespace orvo_ui
