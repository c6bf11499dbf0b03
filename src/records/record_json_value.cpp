/*
 * Converts records to and from nlohmann::ordered_json by going through their text form. To build a
 * value, a record is written with to_json_text and the result is parsed. To read one, the value is
 * dumped to compact text and run through the same typed reader as the text API. The structure is
 * defined once, at the cost of an extra serialize and parse on each call. Reading runs without
 * positions, since lines and columns of the dumped text mean nothing to a caller holding a value.
 */
#include "records/record_json_value.h"

#include <nlohmann/json.hpp>

#include "records/json/read_text.h"
#include "records/json/record_codec.h"
#include "records/record_json.h"

namespace chat {
namespace {

// The text writers are the one definition of the structure; their output is always valid JSON.
template <typename T>
JsonValue value_of(const T& record) {
    return JsonValue::parse(to_json_text(record));
}

template <typename T>
ReadResult<T> read_value(const JsonValue& value, T (*parse)(json::JsonCursor&)) {
    // The arguments are: indent -1 for compact output, ensure_ascii false to keep non-ASCII
    // characters as UTF-8, and error_handler_t::replace. With replace, invalid UTF-8 inside a
    // string value comes out as U+FFFD instead of making dump throw.
    const std::string text = value.dump(-1, ' ', false, JsonValue::error_handler_t::replace);
    // false drops " at line L column C" from error messages.
    return json::read_text(text, parse, false);
}

}

JsonValue to_json_value(const ChatAction& action) { return value_of(action); }
JsonValue to_json_value(const Attachment& attachment) { return value_of(attachment); }
JsonValue to_json_value(const Mention& mention) { return value_of(mention); }
JsonValue to_json_value(const ResourceRef& reference) { return value_of(reference); }
JsonValue to_json_value(const Span& span) { return value_of(span); }
JsonValue to_json_value(const AgentWork& work) { return value_of(work); }
JsonValue to_json_value(const AgentWorkState& state) { return value_of(state); }
JsonValue to_json_value(const AgentReasoning& reasoning) { return value_of(reasoning); }
JsonValue to_json_value(const AgentStep& step) { return value_of(step); }
JsonValue to_json_value(const AgentStepOutcome& outcome) { return value_of(outcome); }
JsonValue to_json_value(const StoredAgentTransition& transition) { return value_of(transition); }

ReadResult<AgentWork> read_agent_work_value(const JsonValue& value) {
    return read_value(value, json::parse_agent_work);
}
ReadResult<AgentWorkState> read_agent_work_state_value(const JsonValue& value) {
    return read_value(value, json::parse_agent_work_state);
}
ReadResult<AgentReasoning> read_agent_reasoning_value(const JsonValue& value) {
    return read_value(value, json::parse_agent_reasoning);
}
ReadResult<AgentStep> read_agent_step_value(const JsonValue& value) {
    return read_value(value, json::parse_agent_step);
}
ReadResult<AgentStepOutcome> read_agent_step_outcome_value(const JsonValue& value) {
    return read_value(value, json::parse_agent_step_outcome);
}
ReadResult<StoredAgentTransition> read_stored_agent_transition_value(const JsonValue& value) {
    return read_value(value, json::parse_stored_agent_transition);
}

}
