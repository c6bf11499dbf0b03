#pragma once

#include <string>

namespace orvo_ui {

// Whether an operation only changes what is shown (View) or has side effects (Effect).
enum class OperationType { View, Effect };

// An encoded operation handed to the application's perform-operation entry.
struct Operation {
    std::string kind;     // e.g. "chat.operation"
    std::string payload;  // the encoded (JSON) operation
    OperationType type = OperationType::View;
};

struct OperationOutcome {
    enum class Kind { Handled, NotHandled, Failed };
    Kind kind = Kind::NotHandled;
    std::string message;  // for Failed

    static OperationOutcome handled() { return {Kind::Handled, {}}; }
    static OperationOutcome not_handled() { return {Kind::NotHandled, {}}; }
    static OperationOutcome failed(std::string message) { return {Kind::Failed, std::move(message)}; }
};

}  // namespace orvo_ui
