#pragma once

// The JSON text form of the chat records.
//
// Writers produce compact JSON (no spaces or newlines) with members in declaration order.
// Enumerations are externally tagged ({"DeleteMessage":{"channel":"c","id":"m"}}); field-less
// variants are bare strings ("Voice"). The agent states carry their tag inside the object
// ({"state":"done","did":"..."}). In actions and operations an absent value is written as null.
// Strings that are not valid UTF-8 are written with U+FFFD in place of the bad bytes, so the
// output is always valid JSON.
//
// Readers accept exactly that form, plus: members in any order, unknown members skipped,
// optional fields defaulted, null for an absent value, and a record's fields given as a
// positional array. Errors read like "missing field `id` at line 1 column 32".

#include <string>
#include <string_view>

#include "records/agent_work.h"
#include "records/attachment.h"
#include "records/channel_kind.h"
#include "records/chat_action.h"
#include "records/chat_call_continuation.h"
#include "records/chat_operation.h"
#include "records/mention.h"
#include "records/read_result.h"
#include "records/resource_ref.h"

namespace chat {

std::string to_json_text(const ChatAction& action);
std::string to_json_text(const ChatOperation& operation);
std::string to_json_text(const ChannelKind& kind);
std::string to_json_text(const Attachment& attachment);
std::string to_json_text(const Mention& mention);
std::string to_json_text(const ResourceRef& reference);
std::string to_json_text(const Span& span);
std::string to_json_text(const SpanUnit& unit);
std::string to_json_text(const ChatCallContinuation& continuation);
std::string to_json_text(const RealtimeMediaFacets& media);
std::string to_json_text(const RealtimeControlIntent& controls);
std::string to_json_text(const AgentWork& work);
std::string to_json_text(const AgentWorkState& state);
std::string to_json_text(const AgentReasoning& reasoning);
std::string to_json_text(const AgentStep& step);
std::string to_json_text(const AgentStepOutcome& outcome);
std::string to_json_text(const StoredAgentTransition& transition);

ReadResult<ChatAction> read_chat_action(std::string_view json);
ReadResult<ChatOperation> read_chat_operation(std::string_view json);
ReadResult<ChannelKind> read_channel_kind(std::string_view json);
ReadResult<Attachment> read_attachment(std::string_view json);
ReadResult<Mention> read_mention(std::string_view json);
ReadResult<ResourceRef> read_resource_ref(std::string_view json);
ReadResult<Span> read_span(std::string_view json);
ReadResult<SpanUnit> read_span_unit(std::string_view json);
ReadResult<ChatCallContinuation> read_chat_call_continuation(std::string_view json);
ReadResult<RealtimeMediaFacets> read_realtime_media_facets(std::string_view json);
ReadResult<RealtimeControlIntent> read_realtime_control_intent(std::string_view json);
ReadResult<AgentWork> read_agent_work(std::string_view json);
ReadResult<AgentWorkState> read_agent_work_state(std::string_view json);
ReadResult<AgentReasoning> read_agent_reasoning(std::string_view json);
ReadResult<AgentStep> read_agent_step(std::string_view json);
ReadResult<AgentStepOutcome> read_agent_step_outcome(std::string_view json);
ReadResult<StoredAgentTransition> read_stored_agent_transition(std::string_view json);

}
