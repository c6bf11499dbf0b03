/*
 * Builds named sample values for the round-trip test, one vector per top-level record type, each
 * built fresh on every call. The values push integers to their limits and mix empty strings,
 * escaped and multibyte text, and optional members left out or filled in. awkward_text and
 * full_agent_work are reused across several lists. chat_action_samples reads
 * agent_work_samples()[4], so reordering that list silently changes an action sample. The test
 * also pulls nested records out of these samples, so a nested record gets coverage only if some
 * sample here contains it.
 */
#pragma once

// Sample records for the tests: every variant of every enumeration, with extreme integers,
// empty and non-ASCII strings, and every optional value both absent and present.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "records/record_json.h"

namespace chat::test {

// Numeric limits give the extremes that the integer fields must survive through JSON text. kI64Min
// appears in ts, since and count, so it checks that negative values are read back without being
// narrowed.
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// Text that needs escaping or is not ASCII: quotes, backslash, control characters, a NUL byte,
// accents, CJK, an emoji with a skin-tone modifier and a combining mark.
inline std::string awkward_text() {
    // The NUL is appended as a one-character string because a string literal passed as a const
    // char* ends at its first NUL, so an embedded \0 would cut off everything after it.
    return std::string("say \"hi\" \\ \n\t\r\b\f\x01\x1f") + std::string(1, '\0') +
           "caf\xC3\xA9 \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD e\xCC\x81 \x7f end";
}

// The name goes to SCOPED_TRACE in the test, so a failure can be traced back to the sample that
// caused it. Several derived samples reuse their parent's name, sometimes with " step" or "
// outcome" added.
template <typename T>
struct Sample {
    std::string name;
    T value;
};

// The trace holds four steps, each with a different outcome kind (Asked, Applied, NoChange,
// Refused). The test round-trips each step and each outcome on its own. One step has every string
// empty and sequence 0, and another has sequence kU64Max. Reasoning is present but has an empty
// why.
inline AgentWork full_agent_work() {
    return AgentWork{
        .state = {AgentWorkState::Doing{.did = "read the channel", .about = awkward_text()}},
        .since = kI64Min,
        .reasoning = AgentReasoning{.route = AgentRoute::Floor, .why = ""},
        .trace = {
            AgentStep{.id = "s1", .sequence = kU64Max, .resource = "chat.message:m_1", .label = "Pin",
                      .outcome = {AgentStepOutcome::Asked{}}},
            AgentStep{.id = "", .sequence = 0, .resource = "", .label = "",
                      .outcome = {AgentStepOutcome::Applied{}}},
            AgentStep{.id = "s3", .sequence = 1, .resource = "chat.channel:c_1", .label = "\xE2\x9C\x93",
                      .outcome = {AgentStepOutcome::NoChange{}}},
            AgentStep{.id = "s4", .sequence = 2, .resource = "chat.people", .label = "Invite",
                      .outcome = {AgentStepOutcome::Refused{.why = "not allowed"}}},
        },
    };
}

// There is one sample for each state kind: Taken, Waiting, Doing, Done and Refused. The test
// checks that the number of distinct state indices equals the variant size, so a new state kind
// needs a sample here. The since values cover 0, both int64 extremes, -1 and an ordinary positive
// number. Reasoning is absent in most samples, and trace is empty in all but two. Index 4
// ("refused") is reused by set_agent_work_empty_say.
inline std::vector<Sample<AgentWork>> agent_work_samples() {
    return {
        {"taken_bare", AgentWork{.state = {AgentWorkState::Taken{}}, .since = 0}},
        {"waiting", AgentWork{.state = {AgentWorkState::Waiting{.app = "calendar"}}, .since = kI64Max,
                              .reasoning = AgentReasoning{.route = AgentRoute::Model, .why = "asked twice"}}},
        {"doing_full", full_agent_work()},
        {"done_empty_did", AgentWork{.state = {AgentWorkState::Done{.did = ""}}, .since = -1}},
        {"refused", AgentWork{.state = {AgentWorkState::Refused{}}, .since = 1782477600,
                              .trace = {AgentStep{.resource = "r", .label = "l",
                                                  .outcome = {AgentStepOutcome::Refused{.why = ""}}}}}},
    };
}

// The test requires at least one sample for every ChatAction alternative. Only the SendMessage
// samples supply the nested Attachment, Mention, ResourceRef and Span values that get checked
// separately. Together they cover the Image, Video and File attachments, a span with no value and
// a span in each unit, and a mentions list both empty and filled.
inline std::vector<Sample<ChatAction>> chat_action_samples() {
    using A = ChatAction;
    return {
        {"send_minimal", {A::SendMessage{.channel = "c_1", .id = "m_1", .author = "u_1", .ts = 0, .text = ""}}},
        {"send_image_reply",
         {A::SendMessage{
             .channel = "c_1", .id = "m_2", .author = "u_1", .ts = kI64Max, .text = awkward_text(),
             .parent = "m_1",
             .attachment = Attachment{Attachment::Image{.name = "cat.png", .blob = "ab12", .w = kU32Max, .h = 0}},
             .mentions = {Mention{.user = "u_2", .start = 0, .len = kU64Max, .is_agent = true},
                          Mention{.user = "", .start = kU64Max, .len = 0, .is_agent = false}},
             .reference = ResourceRef{.kind = "chat.message", .id = "m_1", .label = "earlier",
                                      .span = Span{.start = 0, .end = kU64Max, .unit = SpanUnit::Bytes}}}}},
        {"send_video_empty_parent",
         {A::SendMessage{.channel = "", .id = "", .author = "", .ts = kI64Min, .text = "v", .parent = "",
                         .attachment = Attachment{Attachment::Video{.name = "", .blob = "", .w = 1, .h = kU32Max,
                                                                    .size = kU64Max}},
                         .reference = ResourceRef{.kind = "k", .id = "", .label = "", .span = std::nullopt}}}},
        {"send_file_chars_span",
         {A::SendMessage{.channel = "c", .id = "m", .author = "a", .ts = -1, .text = "t",
                         .attachment = Attachment{Attachment::File{.name = "r\xC3\xA9sum\xC3\xA9.pdf", .blob = "b",
                                                                   .size = 0}},
                         .reference = ResourceRef{.kind = "", .id = "x", .label = "y",
                                                  .span = Span{.start = 3, .end = 5, .unit = SpanUnit::Chars}}}}},
        {"edit", {A::EditMessage{.channel = "c", .id = "m", .text = awkward_text(), .ts = kI64Min}}},
        {"delete", {A::DeleteMessage{.channel = "c", .id = "m"}}},
        {"add_reaction", {A::AddReaction{.channel = "c", .msg = "m", .emoji = "\xF0\x9F\x91\x8D", .user = "u"}}},
        {"remove_reaction", {A::RemoveReaction{.channel = "", .msg = "", .emoji = "", .user = ""}}},
        {"pin", {A::PinMessage{.channel = "c", .msg = "m", .pinned = true}}},
        {"unpin", {A::PinMessage{.channel = "c", .msg = "m", .pinned = false}}},
        {"create_text_channel",
         {A::CreateChannel{.workspace = "ws", .category = "cat", .id = "c", .name = "general",
                           .kind = ChannelKind::Text}}},
        {"create_voice_channel",
         {A::CreateChannel{.workspace = "ws", .category = "", .id = "c", .name = "\xE4\xBC\x9A\xE8\xAD\xB0",
                           .kind = ChannelKind::Voice}}},
        {"create_category", {A::CreateCategory{.workspace = "ws", .id = "cat", .name = ""}}},
        {"rename_category", {A::RenameCategory{.id = "cat", .name = "Projects"}}},
        {"delete_category", {A::DeleteCategory{.id = "cat"}}},
        {"collapse_category", {A::SetCategoryCollapsed{.id = "cat", .collapsed = true}}},
        {"reorder_down", {A::ReorderChannel{.id = "c", .up = false}}},
        {"rename_channel", {A::RenameChannel{.id = "c", .name = awkward_text()}}},
        {"delete_channel", {A::DeleteChannel{.id = ""}}},
        {"unarchive", {A::ArchiveChannel{.id = "c", .archived = false}}},
        {"mark_read_min", {A::MarkRead{.channel = "c", .user = "u", .count = kI64Min}}},
        {"mark_read_max", {A::MarkRead{.channel = "c", .user = "u", .count = kI64Max}}},
        {"set_agent_work_say",
         {A::SetAgentWork{.channel = "c", .msg = "m", .work = full_agent_work(), .say = "on it"}}},
        {"set_agent_work_silent",
         {A::SetAgentWork{.channel = "c", .msg = "m",
                          .work = AgentWork{.state = {AgentWorkState::Taken{}}, .since = 5}}}},
        {"set_agent_work_empty_say",
         {A::SetAgentWork{.channel = "c", .msg = "m", .work = agent_work_samples()[4].value, .say = ""}}},
        {"join_call", {A::JoinCall{.channel = "c", .user = "u"}}},
        {"leave_call", {A::LeaveCall{.channel = "c", .user = "u"}}},
        {"call_state_all_on",
         {A::SetCallState{.channel = "c", .user = "u", .talking = true, .muted = true, .deafened = true,
                          .audio_only = true}}},
        {"call_state_mixed",
         {A::SetCallState{.channel = "c", .user = "u", .talking = false, .muted = true, .deafened = false,
                          .audio_only = true}}},
        {"screen_share", {A::SetScreenShare{.channel = "c", .user = "u", .sharing = true}}},
        {"call_ticket", {A::SetCallTicket{.channel = "c", .user = "u", .ticket = "{\"addr\":\"127.0.0.1:4433\"}"}}},
    };
}

// The test requires every ChatOperation alternative to appear here. RevealMessage shows up once
// without a parent and once with one, to cover both states of that optional.
inline std::vector<Sample<ChatOperation>> chat_operation_samples() {
    using O = ChatOperation;
    return {
        {"open_workspace", {O::OpenWorkspace{.workspace = "ws_1"}}},
        {"open_channel", {O::OpenChannel{.workspace = "ws_1", .channel = "c_1"}}},
        {"open_category", {O::OpenCategory{.workspace = "", .category = ""}}},
        {"reveal_top_level", {O::RevealMessage{.workspace = "w", .channel = "c", .message = "m"}}},
        {"reveal_reply", {O::RevealMessage{.workspace = "w", .channel = "c", .message = "m", .parent = "root"}}},
        {"open_person", {O::OpenPerson{.user = awkward_text()}}},
        {"import_attachment", {O::ImportAttachment{.channel = "c", .path = "/var/workspace/\xC3\xA9t\xC3\xA9.png"}}},
    };
}

// all_off leaves media and controls at their default values. all_on and mixed set every flag
// explicitly, so each flag is seen both true and false. The test also round-trips the media and
// controls members through their own readers.
inline std::vector<Sample<ChatCallContinuation>> continuation_samples() {
    return {
        {"all_off", ChatCallContinuation{.workspace_id = "", .channel_id = ""}},
        {"all_on",
         ChatCallContinuation{.workspace_id = "ws", .channel_id = "c",
                              .media = {.microphone = true, .camera = true, .screen_share = true, .share_audio = true},
                              .controls = {.microphone_muted = true, .camera_muted = true,
                                           .screen_share_paused = true, .share_audio_muted = true}}},
        {"mixed",
         ChatCallContinuation{.workspace_id = "ws", .channel_id = "\xF0\x9F\x94\x8A",
                              .media = {.microphone = true, .camera = false, .screen_share = true, .share_audio = false},
                              .controls = {.microphone_muted = false, .camera_muted = true,
                                           .screen_share_paused = false, .share_audio_muted = true}}},
    };
}

}
