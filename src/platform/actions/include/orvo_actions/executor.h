#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "orvo_actions/action_context.h"
#include "orvo_actions/action_error.h"
#include "orvo_actions/encoded_action.h"

namespace orvo_actions {

// A decoded action bound to what it acts on, ready to run.
using DecodedAction = std::function<ActionStatus(const ActionContext&)>;
// Reads the JSON text of one kind into a runnable action, or fails with an ActionError.
using Decoder = std::function<ActionResult<DecodedAction>(std::string_view json)>;
// Receives operations of one kind (navigation and effects); the handler checks their type.
using OperationHandler = std::function<ActionStatus(const EncodedAction&, const ActionContext&)>;

// Runs encoded actions: a registry of decoders per action kind, plus handlers for operation
// kinds. Decoding comes first; nothing runs when it fails.
class Executor {
public:
    // Replaces any decoder registered for `kind`.
    void register_decoder(std::string kind, Decoder decoder);
    void register_operation_kind(std::string kind, OperationHandler handler);

    ActionStatus execute(const EncodedAction& encoded, const ActionContext& context) const;

private:
    std::map<std::string, Decoder, std::less<>> m_decoders;
    std::map<std::string, OperationHandler, std::less<>> m_operations;
};

}  // namespace orvo_actions
