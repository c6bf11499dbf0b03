/*
 * Gives an operation type a display name, where any type other than View reads "effect". It also
 * stamps an encoded action with its kind and sets an unset operation type to View, keeping one
 * already set.
 */
#include "orvo_actions/encoded_action.h"

namespace orvo_actions {

const char* operation_type_name(OperationType type) { return type == OperationType::View ? "view" : "effect"; }

EncodedAction enforce_operation_type(EncodedAction encoded, std::string_view kind) {
    encoded.kind = std::string(kind);
    if (!encoded.operation_type) encoded.operation_type = OperationType::View;
    return encoded;
}

}  // namespace orvo_actions
