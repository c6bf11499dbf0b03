#pragma once

// The one path every change to the workspace document takes: a ChatAction is given a context
// (label and subject), encoded, and run by the action host through the framework's executor,
// whose "chat.action" decoder applies it to the document.

#include <automerge/document.h>

#include <functional>

#include <orvo_actions/action_context.h>
#include <orvo_actions/action_error.h>
#include <orvo_actions/encoded_action.h>
#include <orvo_actions/executor.h>
#include <orvo_ui/action_host.h>

#include "records/chat_action.h"
#include "records/chat_operation.h"

namespace chat {

inline constexpr const char* kChatAppId = "org.orvo.Chat";
inline constexpr const char* kChatAppName = "Chat";

// Application id and name, the action's label and its subject.
orvo_actions::ActionContext chat_action_context(const ChatAction& action);

// Receives decoded chat operations once their type has been checked.
using ChatOperationHandler =
    std::function<orvo_actions::ActionStatus(const ChatOperation&, orvo_actions::OperationType)>;

// Registers "chat.action" with a decoder that reads the JSON text into a ChatAction and
// applies it to `doc`, and, when a handler is given, "chat.operation" as the operation kind.
// An action that applying refused succeeds with the refusal's reason (ActionStatus::refusal).
void register_chat_actions(orvo_actions::Executor& executor, automerge::Document& doc,
                           ChatOperationHandler operations = nullptr);

// Decodes an encoded operation and checks its type: navigation must be a view operation
// ("Chat navigation requires a View operation"), an attachment import an effect
// ("attachment import requires an Effect operation").
orvo_actions::ActionResult<ChatOperation> decode_chat_operation(const orvo_actions::EncodedAction& encoded);

// Dispatches one chat action through the host. A failure has already been logged by the host
// when this returns it. A refused action (a failed check, a missing target) is no failure: it
// changed nothing, and `refusal()` of the status says why.
orvo_actions::ActionStatus dispatch_chat_action(orvo_ui::ActionHost& host, const ChatAction& action,
                                                const orvo_actions::ActionContext* caller = nullptr);

}
