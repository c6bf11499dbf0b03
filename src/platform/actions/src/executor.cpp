/*
 * Runs encoded actions by kind. An operation goes to its registered handler, which receives the
 * encoded action and the context directly. Any other action goes to a decoder that turns its JSON
 * into a callable, and that callable is then run with the context. Registering a kind again
 * replaces its earlier decoder or handler.
 */
#include "orvo_actions/executor.h"

namespace orvo_actions {

void Executor::register_decoder(std::string kind, Decoder decoder) { m_decoders[std::move(kind)] = std::move(decoder); }

void Executor::register_operation_kind(std::string kind, OperationHandler handler) {
    m_operations[std::move(kind)] = std::move(handler);
}

ActionStatus Executor::execute(const EncodedAction& encoded, const ActionContext& context) const {
    if (encoded.is_operation()) {
        auto op = m_operations.find(encoded.kind);
        // An empty registered handler counts as unknown, the same as a missing one.
        if (op == m_operations.end() || !op->second)
            return ActionError(ActionErrorCode::UnknownKind, encoded.kind);
        return op->second(encoded, context);
    }
    auto it = m_decoders.find(encoded.kind);
    if (it == m_decoders.end() || !it->second) return ActionError(ActionErrorCode::UnknownKind, encoded.kind);
    ActionResult<DecodedAction> decoded = it->second(encoded.json);
    // Decode errors pass through unchanged, and a successful decode that yields an empty callable
    // becomes Failed.
    if (!decoded) return decoded.error();
    if (!decoded.value()) return ActionError(ActionErrorCode::Failed, "decoder of " + encoded.kind + " gave nothing to run");
    return decoded.value()(context);
}

}  // namespace orvo_actions
