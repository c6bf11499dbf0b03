#pragma once

// Action definitions carrying chat actions and operations in their encoded form: the kind
// "chat.action" with the action's JSON text, or "chat.operation" with the operation's JSON text
// and an operation type.

#include <functional>
#include <string>
#include <string_view>

#include <orvo_actions/action_definition.h>
#include <orvo_actions/encoded_action.h>

#include "records/chat_action.h"
#include "records/chat_operation.h"

namespace chat {

inline constexpr std::string_view kChatActionKind = "chat.action";
inline constexpr std::string_view kChatOperationKind = "chat.operation";

orvo_actions::EncodedAction encode_chat_action(const ChatAction& action);
orvo_actions::EncodedAction encode_chat_operation(const ChatOperation& operation, orvo_actions::OperationType type);

// DeleteMessage, DeleteCategory and DeleteChannel.
bool is_destructive(const ChatAction& action);

// A spec whose payload is `action`; destructive for the three delete variants.
orvo_actions::ActionSpec make_action_spec(std::string id, std::string label, const ChatAction& action);
// A spec whose payload is `operation`, carried as a view operation.
orvo_actions::ActionSpec make_operation_spec(std::string id, std::string label, const ChatOperation& operation);
// A spec with the text parameter "value" whose action is built from the text when invoked.
orvo_actions::ActionSpec make_text_action_spec(std::string id, std::string label, orvo_actions::ActionParameter parameter,
                                               std::function<ChatAction(std::string_view text)> build);
// The same for an effect operation (the attachment import).
orvo_actions::ActionSpec make_text_effect_spec(std::string id, std::string label,
                                               orvo_actions::ActionParameter parameter,
                                               std::function<ChatOperation(std::string_view text)> build);

}
