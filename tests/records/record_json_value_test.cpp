// The JSON value tree has the structure and member order of the text form.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "record_samples.h"
#include "records/record_json_value.h"

namespace chat::test {
namespace {

// Every chat action sample must dump to the same text as the text writer, and the tree must be a
// single-member object keyed by the variant name.
TEST(RecordJsonValue, DumpEqualsTextAndNamesTheVariant) {
    for (const auto& sample : chat_action_samples()) {
        const JsonValue value = to_json_value(sample.value);
        EXPECT_EQ(value.dump(), to_json_text(sample.value)) << sample.name;
        ASSERT_TRUE(value.is_object() && value.size() == 1) << sample.name;
        EXPECT_EQ(value.begin().key(), variant_name(sample.value)) << sample.name;
    }
    // Sample 1 must be a SendMessage holding an attachment, a mention and a reference with a span,
    // or std::get throws; each nested part is then checked on its own.
    const auto send = std::get<ChatAction::SendMessage>(chat_action_samples()[1].value.value);
    EXPECT_EQ(to_json_value(*send.attachment).dump(), to_json_text(*send.attachment));
    EXPECT_EQ(to_json_value(send.mentions[0]).dump(), to_json_text(send.mentions[0]));
    EXPECT_EQ(to_json_value(*send.reference).dump(), to_json_text(*send.reference));
    EXPECT_EQ(to_json_value(*send.reference->span).dump(), to_json_text(*send.reference->span));

    // Extreme integers must read back from the tree unchanged with their own types: the largest
    // u64 as a mention length and the smallest i64 as an edit timestamp.
    const JsonValue mention = to_json_value(send.mentions[0]);
    EXPECT_EQ(mention["len"].get<std::uint64_t>(), kU64Max);
    const JsonValue edit = to_json_value(ChatAction{ChatAction::EditMessage{.ts = kI64Min}});
    EXPECT_EQ(edit["EditMessage"]["ts"].get<std::int64_t>(), kI64Min);
}

// Each agent work sample, then its state and a transition built from it, must survive writing to a
// tree and reading back; the full sample then covers each trace step, its outcome and the
// reasoning.
TEST(RecordJsonValue, AgentRecordsThereAndBack) {
    for (const auto& sample : agent_work_samples()) {
        const JsonValue value = to_json_value(sample.value);
        EXPECT_EQ(value.dump(), to_json_text(sample.value)) << sample.name;
        auto back = read_agent_work_value(value);
        ASSERT_TRUE(back.is_ok()) << back.error();
        EXPECT_EQ(back.value(), sample.value) << sample.name;

        auto state = read_agent_work_state_value(to_json_value(sample.value.state));
        ASSERT_TRUE(state.is_ok()) << state.error();
        EXPECT_EQ(state.value(), sample.value.state);
        const StoredAgentTransition transition{sample.value.state, sample.value.since};
        auto stored = read_stored_agent_transition_value(to_json_value(transition));
        ASSERT_TRUE(stored.is_ok()) << stored.error();
        EXPECT_EQ(stored.value(), transition);
    }
    const AgentWork full = full_agent_work();
    for (const AgentStep& step : full.trace) {
        EXPECT_EQ(read_agent_step_value(to_json_value(step)).value(), step);
        EXPECT_EQ(read_agent_step_outcome_value(to_json_value(step.outcome)).value(), step.outcome);
    }
    EXPECT_EQ(read_agent_reasoning_value(to_json_value(*full.reasoning)).value(), *full.reasoning);
}

TEST(RecordJsonValue, ValueReadErrorsHaveNoPosition) {
    struct Case {
        std::string name;
        JsonValue value;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"missing_since", JsonValue::parse(R"({"state":{"state":"taken"}})"), "missing field `since`"},
        {"unknown_state", JsonValue::parse(R"({"state":{"state":"Done"},"since":1})"),
         "unknown variant `Done`, expected one of `taken`, `waiting`, `doing`, `done`, `refused`"},
        {"not_an_object", JsonValue(3.5), "invalid type: floating point `3.5`, expected struct AgentWork"},
    };
    for (const auto& c : cases) {
        auto result = read_agent_work_value(c.value);
        ASSERT_FALSE(result.is_ok()) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
    }
}

}
}
