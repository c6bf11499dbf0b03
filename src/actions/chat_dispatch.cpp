/*
 * Connects chat actions and operations to the framework's executor and action host. describe maps
 * each ChatAction variant to a fixed label, a subject kind and the id of the entity it touches.
 * chat_action_context turns that into an ActionContext, and dispatch_chat_action gives the context
 * and a JSON encoding callback to the host. register_chat_actions installs the "chat.action"
 * decoder, which parses the JSON back and applies it to the document. When a handler is given, it
 * also installs the "chat.operation" kind, whose payloads must first pass the type check in
 * decode_chat_operation.
 */
#include "actions/chat_dispatch.h"

#include <orvo_actions/humanize.h>

#include "doc/apply_chat_action.h"
#include "records/record_json.h"

namespace chat {
namespace {

using orvo_actions::ActionError;
using orvo_actions::ActionErrorCode;
using orvo_actions::ActionStatus;
using orvo_actions::ActionSubject;
using orvo_actions::OperationType;

// kind always points to one of the string literals in describe, so it needs no ownership. entity
// is the id of the message, channel or category that the action touches.
struct LabelAndSubject {
    std::string label;
    const char* kind;
    std::string entity;
};

// This is the overload-set idiom: every lambda's call operator is brought into one type, so
// std::visit picks the lambda whose parameter matches the active alternative.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
// The deduction guide lets Overload{...} deduce its lambda types without naming them.
template <class... F>
Overload(F...) -> Overload<F...>;

LabelAndSubject describe(const ChatAction& action) {
    namespace a = action;
    // std::visit needs a callable for every alternative, so a new ChatAction variant without a
    // lambda here fails to compile.
    return std::visit(
        Overload{
            [](const a::SendMessage& x) { return LabelAndSubject{"Send message", "chat.message", x.id}; },
            [](const a::EditMessage& x) { return LabelAndSubject{"Edit message", "chat.message", x.id}; },
            [](const a::DeleteMessage& x) { return LabelAndSubject{"Delete message", "chat.message", x.id}; },
            [](const a::AddReaction& x) { return LabelAndSubject{"Add reaction", "chat.message", x.msg}; },
            [](const a::RemoveReaction& x) { return LabelAndSubject{"Remove reaction", "chat.message", x.msg}; },
            [](const a::PinMessage& x) {
                // Toggle variants are labelled by the state they request; for example PinMessage
                // with pinned false reads "Unpin message".
                return LabelAndSubject{x.pinned ? "Pin message" : "Unpin message", "chat.message", x.msg};
            },
            [](const a::CreateChannel& x) { return LabelAndSubject{"Create channel", "chat.channel", x.id}; },
            [](const a::CreateCategory& x) { return LabelAndSubject{"Create category", "chat.category", x.id}; },
            [](const a::RenameCategory& x) { return LabelAndSubject{"Rename category", "chat.category", x.id}; },
            [](const a::DeleteCategory& x) { return LabelAndSubject{"Delete category", "chat.category", x.id}; },
            [](const a::SetCategoryCollapsed& x) {
                return LabelAndSubject{x.collapsed ? "Collapse category" : "Expand category", "chat.category", x.id};
            },
            [](const a::ReorderChannel& x) {
                return LabelAndSubject{x.up ? "Move channel up" : "Move channel down", "chat.channel", x.id};
            },
            [](const a::RenameChannel& x) { return LabelAndSubject{"Rename channel", "chat.channel", x.id}; },
            [](const a::DeleteChannel& x) { return LabelAndSubject{"Delete channel", "chat.channel", x.id}; },
            [](const a::ArchiveChannel& x) {
                return LabelAndSubject{x.archived ? "Archive channel" : "Unarchive channel", "chat.channel", x.id};
            },
            [](const a::MarkRead& x) { return LabelAndSubject{"Mark channel read", "chat.channel", x.channel}; },
            [](const a::SetAgentWork& x) { return LabelAndSubject{"Update agent work", "chat.message", x.msg}; },
            [](const a::JoinCall& x) { return LabelAndSubject{"Join call", "chat.call", x.channel}; },
            [](const a::LeaveCall& x) { return LabelAndSubject{"Leave call", "chat.call", x.channel}; },
            [](const a::SetCallState& x) { return LabelAndSubject{"Update call state", "chat.call", x.channel}; },
            [](const a::SetScreenShare& x) {
                return LabelAndSubject{x.sharing ? "Start presenting" : "Stop presenting", "chat.call", x.channel};
            },
            [](const a::SetCallTicket& x) { return LabelAndSubject{"Update call connection", "chat.call", x.channel}; },
        },
        action.value);
}

}  // namespace

orvo_actions::ActionContext chat_action_context(const ChatAction& action) {
    LabelAndSubject described = describe(action);
    orvo_actions::ActionContext context;
    context.app_id = kChatAppId;
    context.app_name = kChatAppName;
    context.label = std::move(described.label);
    const std::string kind = described.kind;
    // Message subjects get the fixed label "Message"; every other subject uses its entity id as
    // its label. For example, DeleteChannel on "c_1" gives kind "chat.channel", id
    // "chat.channel:c_1" and label "c_1".
    const std::string label = kind == "chat.message" ? std::string("Message") : described.entity;
    context.subject = ActionSubject{kind, kind + ":" + described.entity, label};
    return context;
}

void register_chat_actions(orvo_actions::Executor& executor, automerge::Document& doc,
                           ChatOperationHandler operations) {
    // The decoder captures doc by reference, so the document must outlive the executor's use of
    // this registration.
    executor.register_decoder(
        "chat.action", [&doc](std::string_view json) -> orvo_actions::ActionResult<orvo_actions::DecodedAction> {
            ReadResult<ChatAction> read = read_chat_action(json);
            // A JSON text that does not read as a ChatAction fails with a Decode error before
            // anything is applied.
            if (!read) return ActionError(ActionErrorCode::Decode, read.error());
            // The action is moved into the closure and applied only when the executor runs the
            // decoded action, not while decoding.
            return orvo_actions::DecodedAction(
                [&doc, action = std::move(read).value()](const orvo_actions::ActionContext&) {
                    ChatActionOutcome outcome = apply_chat_action_reporting(doc, action);
                    // A refusal from applying is reported as a refused status carrying its reason,
                    // not as an error.
                    if (outcome.refusal) return ActionStatus::refused(std::move(*outcome.refusal));
                    return ActionStatus::ok();
                });
        });
    // Without a handler, the "chat.operation" kind is never registered.
    if (!operations) return;
    executor.register_operation_kind(
        "chat.operation", [operations = std::move(operations)](const orvo_actions::EncodedAction& encoded,
                                                               const orvo_actions::ActionContext&) -> ActionStatus {
            auto operation = decode_chat_operation(encoded);
            if (!operation) return operation.error();
            // Dereferencing operation_type is sound here because decode_chat_operation has already
            // returned an error when it is missing.
            return operations(operation.value(), *encoded.operation_type);
        });
}

orvo_actions::ActionResult<ChatOperation> decode_chat_operation(const orvo_actions::EncodedAction& encoded) {
    ReadResult<ChatOperation> read = read_chat_operation(encoded.json);
    if (!read) return ActionError(ActionErrorCode::Decode, read.error());
    // The View fallback only feeds the comparisons below; a missing type is rejected just after
    // it.
    const OperationType type = encoded.operation_type.value_or(OperationType::View);
    const bool import = std::holds_alternative<ChatOperation::ImportAttachment>(read.value().value);
    // Each operation has exactly one allowed type. ImportAttachment with View fails with
    // "attachment import requires an Effect operation", and OpenChannel with Effect fails with
    // "Chat navigation requires a View operation".
    if (!encoded.operation_type)
        return ActionError(ActionErrorCode::Rejected, import ? "attachment import requires an Effect operation"
                                                             : "Chat navigation requires a View operation");
    if (import && type != OperationType::Effect)
        return ActionError(ActionErrorCode::Rejected, "attachment import requires an Effect operation");
    if (!import && type != OperationType::View)
        return ActionError(ActionErrorCode::Rejected, "Chat navigation requires a View operation");
    return std::move(read).value();
}

orvo_actions::ActionStatus dispatch_chat_action(orvo_ui::ActionHost& host, const ChatAction& action,
                                                const orvo_actions::ActionContext* caller) {
    // A provisional label from the variant name, replaced by the fixed label of the variant.
    orvo_actions::ActionContext context = chat_action_context(action);
    if (context.label.empty()) context.label = orvo_actions::humanize_identifier(variant_name(action));
    // The JSON encoding is passed as a callback that captures action by reference, so action must
    // stay alive until dispatch_with_context returns.
    return host.dispatch_with_context(
        "chat.action", [&action]() -> orvo_actions::ActionResult<std::string> { return to_json_text(action); },
        std::move(context), caller);
}

}
