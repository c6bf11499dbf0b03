#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "orvo_actions/action_args.h"
#include "orvo_actions/encoded_action.h"

namespace orvo_actions {

// The one text parameter an action may take. Its name is always "value".
struct ActionParameter {
    std::string label;        // shown beside the field, e.g. "Message"
    std::string placeholder;  // shown in the empty field, e.g. "type a message…"

    static constexpr std::string_view kName = "value";
    bool operator==(const ActionParameter&) const = default;
};

// Builds the payload of a text-parameter action from the text it is invoked with.
using PayloadBuilder = std::function<EncodedAction(std::string_view text)>;

// One action of a resource: id (unique in its resource), label, optional text parameter and
// the payload it runs.
class ActionSpec {
public:
    // An action with a fixed payload.
    ActionSpec(std::string id, std::string label, EncodedAction payload);
    // An action whose payload is built from its text parameter when invoked.
    ActionSpec(std::string id, std::string label, ActionParameter parameter, PayloadBuilder builder);

    // The same spec marked destructive (asks for confirmation before running).
    ActionSpec destructive() const&;
    ActionSpec destructive() &&;
    // The same spec, its payload carried as an operation of that type.
    ActionSpec with_operation_type(OperationType type) &&;

    const std::string& id() const { return m_id; }
    const std::string& label() const { return m_label; }
    const std::optional<ActionParameter>& parameter() const { return m_parameter; }
    bool is_destructive() const { return m_destructive; }
    std::optional<OperationType> operation_type() const { return m_operation_type; }
    // The fixed payload; nothing for a text-parameter action.
    const std::optional<EncodedAction>& payload() const { return m_payload; }

    // The payload to run for these arguments. A text-parameter action reads the "value" text
    // (empty when absent). The action's operation type, if any, is stamped on the result.
    EncodedAction resolve(const ActionArgs& args) const;

private:
    std::string m_id;
    std::string m_label;
    std::optional<ActionParameter> m_parameter;
    std::optional<EncodedAction> m_payload;
    PayloadBuilder m_builder;
    std::optional<OperationType> m_operation_type;
    bool m_destructive = false;
};

}  // namespace orvo_actions
