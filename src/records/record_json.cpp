/*
 * Public entry points between the chat records and their JSON text. Each to_json_text sizes a
 * JsonWriter, passes it to the write_record overload for the record's type, and takes the finished
 * string. Each read_ function hands the text and the matching parse_ function to read_text.
 * read_text runs the parser with line and column positions, then calls expect_end on the cursor.
 * Any ReadError thrown along the way comes back as a failed ReadResult, so callers never see an
 * exception from these readers.
 */
#include "records/record_json.h"

#include "records/json/read_text.h"
#include "records/json/record_codec.h"

namespace chat {
namespace {

// expected_size only reserves capacity. A wrong guess costs reallocations but does not change the
// text.
template <typename T>
std::string write_text(const T& record, std::size_t expected_size = 128) {
    json::JsonWriter out(expected_size);
    json::write_record(out, record);
    return out.take();
}

}

std::string to_json_text(const ChatAction& action) {
    // A SendMessage adds room for its text plus 64 bytes per mention. With 100 bytes of text and 2
    // mentions the guess is 256 + 100 + 128 = 484. Every other action uses 256.
    std::size_t expected_size = 256;
    if (const auto* send = std::get_if<ChatAction::SendMessage>(&action.value)) {
        expected_size += send->text.size() + send->mentions.size() * 64;
    }
    return write_text(action, expected_size);
}
std::string to_json_text(const ChatOperation& operation) { return write_text(operation); }
std::string to_json_text(const ChannelKind& kind) { return write_text(kind); }
std::string to_json_text(const Attachment& attachment) { return write_text(attachment); }
std::string to_json_text(const Mention& mention) { return write_text(mention); }
std::string to_json_text(const ResourceRef& reference) { return write_text(reference); }
std::string to_json_text(const Span& span) { return write_text(span); }
std::string to_json_text(const SpanUnit& unit) { return write_text(unit); }
std::string to_json_text(const ChatCallContinuation& continuation) { return write_text(continuation); }
std::string to_json_text(const RealtimeMediaFacets& media) { return write_text(media); }
std::string to_json_text(const RealtimeControlIntent& controls) { return write_text(controls); }
// The guess is 128 plus 96 per trace entry, so ten entries reserve 1088 bytes.
std::string to_json_text(const AgentWork& work) { return write_text(work, 128 + work.trace.size() * 96); }
std::string to_json_text(const AgentWorkState& state) { return write_text(state); }
std::string to_json_text(const AgentReasoning& reasoning) { return write_text(reasoning); }
std::string to_json_text(const AgentStep& step) { return write_text(step); }
std::string to_json_text(const AgentStepOutcome& outcome) { return write_text(outcome); }
std::string to_json_text(const StoredAgentTransition& transition) { return write_text(transition); }

// with_positions keeps its default of true, so error messages end with " at line L column C".
ReadResult<ChatAction> read_chat_action(std::string_view json) {
    return json::read_text(json, json::parse_chat_action);
}
ReadResult<ChatOperation> read_chat_operation(std::string_view json) {
    return json::read_text(json, json::parse_chat_operation);
}
ReadResult<ChannelKind> read_channel_kind(std::string_view json) {
    return json::read_text(json, json::parse_channel_kind);
}
ReadResult<Attachment> read_attachment(std::string_view json) { return json::read_text(json, json::parse_attachment); }
ReadResult<Mention> read_mention(std::string_view json) { return json::read_text(json, json::parse_mention); }
ReadResult<ResourceRef> read_resource_ref(std::string_view json) {
    return json::read_text(json, json::parse_resource_ref);
}
ReadResult<Span> read_span(std::string_view json) { return json::read_text(json, json::parse_span); }
ReadResult<SpanUnit> read_span_unit(std::string_view json) { return json::read_text(json, json::parse_span_unit); }
ReadResult<ChatCallContinuation> read_chat_call_continuation(std::string_view json) {
    return json::read_text(json, json::parse_chat_call_continuation);
}
ReadResult<RealtimeMediaFacets> read_realtime_media_facets(std::string_view json) {
    return json::read_text(json, json::parse_realtime_media_facets);
}
ReadResult<RealtimeControlIntent> read_realtime_control_intent(std::string_view json) {
    return json::read_text(json, json::parse_realtime_control_intent);
}
ReadResult<AgentWork> read_agent_work(std::string_view json) { return json::read_text(json, json::parse_agent_work); }
ReadResult<AgentWorkState> read_agent_work_state(std::string_view json) {
    return json::read_text(json, json::parse_agent_work_state);
}
ReadResult<AgentReasoning> read_agent_reasoning(std::string_view json) {
    return json::read_text(json, json::parse_agent_reasoning);
}
ReadResult<AgentStep> read_agent_step(std::string_view json) { return json::read_text(json, json::parse_agent_step); }
ReadResult<AgentStepOutcome> read_agent_step_outcome(std::string_view json) {
    return json::read_text(json, json::parse_agent_step_outcome);
}
ReadResult<StoredAgentTransition> read_stored_agent_transition(std::string_view json) {
    return json::read_text(json, json::parse_stored_agent_transition);
}

}
