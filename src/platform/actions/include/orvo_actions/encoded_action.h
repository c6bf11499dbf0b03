#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvo_actions {

// What an operation asks of the application: a change of view, or a side effect outside it.
enum class OperationType { View, Effect };

const char* operation_type_name(OperationType type);  // "view" / "effect"

// An action in transport form: its kind ("chat.action") and its record as JSON text.
// Operations also carry an operation type; plain actions carry none.
struct EncodedAction {
    std::string kind;
    std::string json;
    std::optional<OperationType> operation_type;

    bool is_operation() const { return operation_type.has_value(); }
    bool operator==(const EncodedAction&) const = default;
};

// The encoded action moved to `kind` and marked as an operation. An operation type it already
// has is kept; otherwise it becomes a view operation until its action definition says otherwise.
EncodedAction enforce_operation_type(EncodedAction encoded, std::string_view kind);

}  // namespace orvo_actions
