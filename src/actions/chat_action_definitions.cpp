/*
 * Encodes chat actions and operations into the framework's EncodedAction form and wraps them in
 * ActionSpecs. Actions go under kChatActionKind with no operation type, and operations go under
 * kChatOperationKind with a type. The make_* helpers either fix the payload when the spec is built
 * or build it from the spec's text parameter each time the spec is invoked.
 */
#include "actions/chat_action_definitions.h"

#include "records/record_json.h"

namespace chat {

using orvo_actions::ActionSpec;
using orvo_actions::EncodedAction;
using orvo_actions::OperationType;

EncodedAction encode_chat_action(const ChatAction& action) {
    // The operation type stays empty for a plain action. decode_chat_operation rejects a
    // chat.operation payload that has no type, so this helper must not be used for operations.
    return EncodedAction{std::string(kChatActionKind), to_json_text(action), std::nullopt};
}

EncodedAction encode_chat_operation(const ChatOperation& operation, OperationType type) {
    return EncodedAction{std::string(kChatOperationKind), to_json_text(operation), type};
}

bool is_destructive(const ChatAction& action) {
    return std::holds_alternative<ChatAction::DeleteMessage>(action.value) ||
           std::holds_alternative<ChatAction::DeleteCategory>(action.value) ||
           std::holds_alternative<ChatAction::DeleteChannel>(action.value);
}

ActionSpec make_action_spec(std::string id, std::string label, const ChatAction& action) {
    ActionSpec spec(std::move(id), std::move(label), encode_chat_action(action));
    // Only the three delete variants listed in is_destructive get the destructive mark; every
    // other action is returned unchanged.
    return is_destructive(action) ? std::move(spec).destructive() : spec;
}

ActionSpec make_operation_spec(std::string id, std::string label, const ChatOperation& operation) {
    // The View type is set twice: once in the encoded payload, which decode_chat_operation checks,
    // and once on the spec itself.
    return ActionSpec(std::move(id), std::move(label), encode_chat_operation(operation, OperationType::View))
        .with_operation_type(OperationType::View);
}

ActionSpec make_text_action_spec(std::string id, std::string label, orvo_actions::ActionParameter parameter,
                                 std::function<ChatAction(std::string_view text)> build) {
    return ActionSpec(std::move(id), std::move(label), std::move(parameter),
                      [build = std::move(build)](std::string_view text) { return encode_chat_action(build(text)); });
}

ActionSpec make_text_effect_spec(std::string id, std::string label, orvo_actions::ActionParameter parameter,
                                 std::function<ChatOperation(std::string_view text)> build) {
    return ActionSpec(std::move(id), std::move(label), std::move(parameter),
                      [build = std::move(build)](std::string_view text) {
                          // The encoded operation is built without a type and handed to
                          // enforce_operation_type together with the operation kind. The spec
                          // itself is marked Effect by with_operation_type.
                          EncodedAction encoded{std::string(kChatOperationKind), to_json_text(build(text)),
                                                std::nullopt};
                          return orvo_actions::enforce_operation_type(std::move(encoded), kChatOperationKind);
                      })
        .with_operation_type(OperationType::Effect);
}

}
