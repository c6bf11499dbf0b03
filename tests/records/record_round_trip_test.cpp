// Every record written to JSON text and read back must come out equal.
#include <gtest/gtest.h>

#include <set>

#include "record_samples.h"

namespace chat::test {
namespace {

// Writes the sample to JSON text and reads it back with the given reader. It then checks both that
// the values are equal and that writing the result again gives exactly the same text. The second
// check catches a writer whose output depends on more than the value.
template <typename T>
void expect_round_trip(const Sample<T>& sample, ReadResult<T> (*read)(std::string_view)) {
    SCOPED_TRACE(sample.name);
    const std::string text = to_json_text(sample.value);
    ReadResult<T> back = read(text);
    // An ASSERT failure inside this void helper returns only from the helper, so the test goes on
    // to the next sample. Printing the text shows what the reader rejected.
    ASSERT_TRUE(back.is_ok()) << back.error() << "\n" << text;
    EXPECT_EQ(back.value(), sample.value) << text;
    EXPECT_EQ(to_json_text(back.value()), text);
}

// Besides the round trips, the test counts distinct variant indices so that each variant type must
// have at least one sample for every alternative.
TEST(RecordRoundTrip, EveryRecordComesBackEqual) {
    std::set<std::size_t> action_variants;
    for (const auto& sample : chat_action_samples()) {
        // Each alternative's index goes into a set. Because duplicates collapse, the size check
        // below passes only if every alternative appears at least once.
        action_variants.insert(sample.value.value.index());
        expect_round_trip(sample, read_chat_action);
    }
    EXPECT_EQ(action_variants.size(), std::variant_size_v<ChatAction::Variant>);

    std::set<std::size_t> operation_variants;
    for (const auto& sample : chat_operation_samples()) {
        operation_variants.insert(sample.value.value.index());
        expect_round_trip(sample, read_chat_operation);
    }
    EXPECT_EQ(operation_variants.size(), std::variant_size_v<ChatOperation::Variant>);

    std::set<std::size_t> states;
    for (const auto& sample : agent_work_samples()) {
        states.insert(sample.value.state.value.index());
        expect_round_trip(sample, read_agent_work);
        // The state, the (state, since) pair, the reasoning and each trace step are also checked
        // through their own readers. This covers nested records that the AgentWork reader might
        // handle along a different path.
        expect_round_trip(Sample<AgentWorkState>{sample.name, sample.value.state}, read_agent_work_state);
        expect_round_trip(Sample<StoredAgentTransition>{sample.name, {sample.value.state, sample.value.since}},
                          read_stored_agent_transition);
        if (sample.value.reasoning) {
            expect_round_trip(Sample<AgentReasoning>{sample.name, *sample.value.reasoning}, read_agent_reasoning);
        }
        for (const AgentStep& step : sample.value.trace) {
            expect_round_trip(Sample<AgentStep>{sample.name + " step", step}, read_agent_step);
            expect_round_trip(Sample<AgentStepOutcome>{sample.name + " outcome", step.outcome},
                              read_agent_step_outcome);
        }
    }
    EXPECT_EQ(states.size(), std::variant_size_v<decltype(AgentWorkState::value)>);

    for (const auto& sample : continuation_samples()) {
        expect_round_trip(sample, read_chat_call_continuation);
        expect_round_trip(Sample<RealtimeMediaFacets>{sample.name, sample.value.media}, read_realtime_media_facets);
        expect_round_trip(Sample<RealtimeControlIntent>{sample.name, sample.value.controls},
                          read_realtime_control_intent);
    }

    // The nested records on their own, pulled out of the action samples.
    for (const auto& sample : chat_action_samples()) {
        // get_if returns nullptr for any alternative other than SendMessage, and those samples are
        // skipped.
        const auto* send = std::get_if<ChatAction::SendMessage>(&sample.value.value);
        if (send == nullptr) continue;
        if (send->attachment) expect_round_trip(Sample<Attachment>{sample.name, *send->attachment}, read_attachment);
        for (const Mention& mention : send->mentions) {
            expect_round_trip(Sample<Mention>{sample.name, mention}, read_mention);
        }
        if (send->reference) {
            expect_round_trip(Sample<ResourceRef>{sample.name, *send->reference}, read_resource_ref);
            // A span is checked only when the reference carries one. The "send_file_chars_span"
            // sample supplies one in Chars units and "send_image_reply" one in Bytes units.
            if (send->reference->span) expect_round_trip(Sample<Span>{sample.name, *send->reference->span}, read_span);
        }
    }
    // Unlike the variant checks, these enumerator lists are written by hand, so nothing fails if a
    // new enumerator is added without being listed here.
    for (ChannelKind kind : {ChannelKind::Text, ChannelKind::Voice}) {
        expect_round_trip(Sample<ChannelKind>{"kind", kind}, read_channel_kind);
    }
    for (SpanUnit unit : {SpanUnit::Chars, SpanUnit::Bytes}) {
        expect_round_trip(Sample<SpanUnit>{"unit", unit}, read_span_unit);
    }
}

}
}
