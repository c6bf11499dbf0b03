#pragma once

// The chat records as an in-memory JSON value (nlohmann::ordered_json), with the same
// structure and member order as their JSON text: to_json_value(x).dump() == to_json_text(x).
// Include <nlohmann/json.hpp> to work with the values.

#include <nlohmann/json_fwd.hpp>

#include "records/agent_work.h"
#include "records/attachment.h"
#include "records/chat_action.h"
#include "records/mention.h"
#include "records/read_result.h"
#include "records/resource_ref.h"

namespace chat {

using JsonValue = nlohmann::ordered_json;

// An action becomes an object with one member named after its variant.
JsonValue to_json_value(const ChatAction& action);
JsonValue to_json_value(const Attachment& attachment);
JsonValue to_json_value(const Mention& mention);
JsonValue to_json_value(const ResourceRef& reference);
JsonValue to_json_value(const Span& span);
JsonValue to_json_value(const AgentWork& work);
JsonValue to_json_value(const AgentWorkState& state);
JsonValue to_json_value(const AgentReasoning& reasoning);
JsonValue to_json_value(const AgentStep& step);
JsonValue to_json_value(const AgentStepOutcome& outcome);
JsonValue to_json_value(const StoredAgentTransition& transition);

// Readers of the agent records from a value, with the rules and messages of the text readers
// (without line and column, as a value has none).
ReadResult<AgentWork> read_agent_work_value(const JsonValue& value);
ReadResult<AgentWorkState> read_agent_work_state_value(const JsonValue& value);
ReadResult<AgentReasoning> read_agent_reasoning_value(const JsonValue& value);
ReadResult<AgentStep> read_agent_step_value(const JsonValue& value);
ReadResult<AgentStepOutcome> read_agent_step_outcome_value(const JsonValue& value);
ReadResult<StoredAgentTransition> read_stored_agent_transition_value(const JsonValue& value);

}
