#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <orvo_base/result.h>

namespace orvo_actions {

enum class ActionErrorCode {
    UnknownKind,      // no decoder is registered for the encoded action's kind
    Decode,           // the decoder refused the JSON text
    Rejected,         // the handler refused the decoded action (wrong operation type, ...)
    Failed,           // the action ran and failed
    BadAddress,       // an action address that does not decode
};

// Why an action did not run. Never fatal: callers log `display()` and carry on.
class ActionError {
public:
    ActionError(ActionErrorCode code, std::string detail) : m_code(code), m_detail(std::move(detail)) {}

    ActionErrorCode code() const { return m_code; }
    const std::string& detail() const { return m_detail; }
    // One line for logs and status text, e.g. "cannot decode chat.action: missing field `id`".
    std::string display() const;

    bool operator==(const ActionError&) const = default;

private:
    ActionErrorCode m_code;
    std::string m_detail;
};

// Success, or the ActionError that stopped the action. A success may be a refusal: the action
// ran and its handler declined it, changing nothing, for a reason it gives (a check that
// failed, a target that does not exist). A refusal is not an error: nothing is logged for it,
// and callers that care (automation, status texts) read the reason.
class ActionStatus {
public:
    ActionStatus() = default;
    ActionStatus(ActionError error) : m_error(std::move(error)) {}
    static ActionStatus ok() { return {}; }
    // `reason` is a few plain lower-case words, e.g. "unknown channel c_x".
    static ActionStatus refused(std::string reason) {
        ActionStatus status;
        status.m_refusal = std::move(reason);
        return status;
    }

    bool is_ok() const { return !std::holds_alternative<ActionError>(m_error); }
    explicit operator bool() const { return is_ok(); }
    const ActionError& error() const { return std::get<ActionError>(m_error); }
    // Why a successful action changed nothing; none when it was applied (or simply had nothing
    // to change) and for failures.
    const std::optional<std::string>& refusal() const { return m_refusal; }

private:
    std::variant<std::monostate, ActionError> m_error;
    std::optional<std::string> m_refusal;
};

// A value, or the ActionError that prevented it.
template <typename T>
using ActionResult = orvo_base::Result<T, ActionError>;

}  // namespace orvo_actions
