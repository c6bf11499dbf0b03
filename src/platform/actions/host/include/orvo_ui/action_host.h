#pragma once

#include <automerge/document.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <orvo_actions/action_context.h>
#include <orvo_actions/action_error.h>
#include <orvo_actions/dispatch.h>
#include <orvo_actions/executor.h>

#include "orvo_ui/bound_dispatch.h"

namespace orvo_ui {

// Runs typed actions against the document through the action framework, in process:
// encode, note the heads, execute, report the heads before and after.
class ActionHost {
public:
    using Encoder = std::function<orvo_actions::ActionResult<std::string>()>;
    using WarningSink = std::function<void(std::string_view line)>;

    // `bound` may be null: then nothing is reported. Warnings go to standard error unless a
    // sink is set.
    ActionHost(automerge::Document& doc, const orvo_actions::Executor& executor, BoundDispatch* bound = nullptr);

    void set_warning_sink(WarningSink sink) { m_warn = std::move(sink); }

    // Encodes the action of `kind`, executes it with `context` (completed by `caller` when a
    // caller supplied a context of its own) and reports it to the bound-dispatch layer. A
    // failure is logged once as "action dispatch failed: {error}" and returned; the document
    // is left as it was.
    orvo_actions::ActionStatus dispatch_with_context(std::string_view kind, const Encoder& encode,
                                                     orvo_actions::ActionContext context,
                                                     const orvo_actions::ActionContext* caller = nullptr);

    // Runs an already encoded action (a resource's payload) the same way.
    orvo_actions::ActionStatus dispatch_encoded(const orvo_actions::EncodedAction& encoded,
                                                orvo_actions::ActionContext context);

    automerge::Document& document() { return m_doc; }

private:
    orvo_actions::ActionStatus fail(const orvo_actions::ActionError& error);

    automerge::Document& m_doc;
    const orvo_actions::Executor& m_executor;
    BoundDispatch* m_bound;
    orvo_actions::LocalTransport m_transport;
    WarningSink m_warn;
};

}  // namespace orvo_ui
