/*
 * An ActionSpec is one offered action: an id, a label and either a fixed encoded payload or a
 * parameter plus a builder that makes the payload from the user's text. destructive and
 * with_operation_type return a changed spec, copying from an lvalue or moving from an rvalue, so
 * calls chain on a temporary.
 */
#include "orvo_actions/action_definition.h"

namespace orvo_actions {

ActionSpec::ActionSpec(std::string id, std::string label, EncodedAction payload)
    : m_id(std::move(id)), m_label(std::move(label)), m_payload(std::move(payload)) {}

ActionSpec::ActionSpec(std::string id, std::string label, ActionParameter parameter, PayloadBuilder builder)
    : m_id(std::move(id)), m_label(std::move(label)), m_parameter(std::move(parameter)), m_builder(std::move(builder)) {}

ActionSpec ActionSpec::destructive() const& {
    ActionSpec copy = *this;
    copy.m_destructive = true;
    return copy;
}

ActionSpec ActionSpec::destructive() && {
    m_destructive = true;
    return std::move(*this);
}

ActionSpec ActionSpec::with_operation_type(OperationType type) && {
    m_operation_type = type;
    return std::move(*this);
}

EncodedAction ActionSpec::resolve(const ActionArgs& args) const {
    EncodedAction encoded;
    // A fixed payload wins over a builder, and with neither the result is a default EncodedAction.
    // The builder receives the ActionParameter::kName argument, or an empty string when that
    // argument is absent.
    if (m_payload)
        encoded = *m_payload;
    else if (m_builder)
        encoded = m_builder(args.text(ActionParameter::kName).value_or(std::string()));
    // An operation type set on the spec overrides whatever the payload or builder produced.
    if (m_operation_type) encoded.operation_type = m_operation_type;
    return encoded;
}

}  // namespace orvo_actions
