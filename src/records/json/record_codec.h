/*
 * Declares a write_record overload and a parse_ function for each record type. The overloads let
 * one record's writer call another's by argument type, the way a ResourceRef's writer calls the
 * one for its Span. The readers have distinct names because they differ only in return type. Each
 * parse_ function reads exactly one value at the cursor and throws ReadError on the first problem.
 * read_text turns that error into a failed ReadResult.
 */
#pragma once

// Writers and typed readers of each record over the JSON writer and cursor; the record
// families use each other's through these.

#include "records/agent_work.h"
#include "records/attachment.h"
#include "records/channel_kind.h"
#include "records/chat_action.h"
#include "records/chat_call_continuation.h"
#include "records/chat_operation.h"
#include "records/json/json_cursor.h"
#include "records/json/json_writer.h"
#include "records/mention.h"
#include "records/resource_ref.h"

namespace chat::json {

void write_record(JsonWriter& out, const ChatAction& action);
void write_record(JsonWriter& out, const ChatOperation& operation);
// The enumerations are taken by value and written as bare strings.
void write_record(JsonWriter& out, ChannelKind kind);
void write_record(JsonWriter& out, const Attachment& attachment);
void write_record(JsonWriter& out, const Mention& mention);
void write_record(JsonWriter& out, const ResourceRef& reference);
void write_record(JsonWriter& out, const Span& span);
void write_record(JsonWriter& out, SpanUnit unit);
void write_record(JsonWriter& out, const ChatCallContinuation& continuation);
void write_record(JsonWriter& out, const RealtimeMediaFacets& media);
void write_record(JsonWriter& out, const RealtimeControlIntent& controls);
void write_record(JsonWriter& out, const AgentWork& work);
void write_record(JsonWriter& out, const AgentWorkState& state);
void write_record(JsonWriter& out, const AgentReasoning& reasoning);
void write_record(JsonWriter& out, const AgentStep& step);
void write_record(JsonWriter& out, const AgentStepOutcome& outcome);
void write_record(JsonWriter& out, const StoredAgentTransition& transition);

// Each parser has the shape T(JsonCursor&), so it can be passed straight to read_text as its parse
// argument.
ChatAction parse_chat_action(JsonCursor& in);
ChatOperation parse_chat_operation(JsonCursor& in);
ChannelKind parse_channel_kind(JsonCursor& in);
Attachment parse_attachment(JsonCursor& in);
Mention parse_mention(JsonCursor& in);
ResourceRef parse_resource_ref(JsonCursor& in);
Span parse_span(JsonCursor& in);
SpanUnit parse_span_unit(JsonCursor& in);
ChatCallContinuation parse_chat_call_continuation(JsonCursor& in);
RealtimeMediaFacets parse_realtime_media_facets(JsonCursor& in);
RealtimeControlIntent parse_realtime_control_intent(JsonCursor& in);
AgentWork parse_agent_work(JsonCursor& in);
AgentWorkState parse_agent_work_state(JsonCursor& in);
AgentReasoning parse_agent_reasoning(JsonCursor& in);
AgentStep parse_agent_step(JsonCursor& in);
AgentStepOutcome parse_agent_step_outcome(JsonCursor& in);
StoredAgentTransition parse_stored_agent_transition(JsonCursor& in);

// An absent-or-string value: null when absent.
void write_optional_string(JsonWriter& out, const std::optional<std::string>& text);
// null gives nullopt. Any other value must be a string, because take_string reports everything
// else.
std::optional<std::string> parse_optional_string(JsonCursor& in);

}
