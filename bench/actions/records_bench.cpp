// Writing and reading the two largest everyday records: a message with a 4 KiB text and
// 8 mentions, and an agent's work with 50 steps. Goal: under 20 microseconds per record.
#include <benchmark/benchmark.h>

#include <string>

#include "records/record_json.h"

namespace {

// Builds the message once per benchmark: the text is grown by whole copies of one line until it
// holds at least 4096 bytes, then cut to exactly 4096, so its size does not depend on the line's
// length.
chat::ChatAction long_message() {
    std::string text;
    while (text.size() < 4096) text += "Meeting notes: caf\xC3\xA9 \xF0\x9F\x91\x8B @agent please \"summarise\"\n";
    text.resize(4096);
    std::vector<chat::Mention> mentions;
    // Eight mentions with starts 0, 100, …, 700 and length 12 each; the even indices 0, 2, 4 and 6
    // are agents, so four of the eight are.
    for (int i = 0; i < 8; ++i) {
        mentions.push_back({.user = "u_" + std::to_string(i) + "0123456789abcdef0123456789abcdef",
                            .start = static_cast<std::uint64_t>(i * 100), .len = 12, .is_agent = i % 2 == 0});
    }
    return chat::ChatAction{chat::ChatAction::SendMessage{
        .channel = "c_0123456789abcdef0123456789abcdef",
        .id = "m_0123456789abcdef0123456789abcdef",
        .author = "u_local",
        .ts = 1782477600,
        .text = text,
        .parent = "m_fedcba9876543210fedcba9876543210",
        .mentions = mentions,
    }};
}

// Agent work with 50 trace steps, ids "step-0" to "step-49" and sequence numbers 1 to 50.
chat::AgentWork long_work() {
    chat::AgentWork work{.state = {chat::AgentWorkState::Doing{.did = "triaged the inbox", .about = "release"}},
                         .since = 1782477600,
                         .reasoning = chat::AgentReasoning{.route = chat::AgentRoute::Model, .why = "asked by u_1"}};
    for (int i = 0; i < 50; ++i) {
        chat::AgentStepOutcome outcome{chat::AgentStepOutcome::Applied{}};
        // Steps with i of 9, 19, 29, 39 and 49 are refused, five in all against 45 applied, so
        // both outcome kinds are written and read.
        if (i % 10 == 9) outcome = {chat::AgentStepOutcome::Refused{.why = "not permitted in this channel"}};
        work.trace.push_back({.id = "step-" + std::to_string(i), .sequence = static_cast<std::uint64_t>(i + 1),
                              .resource = "chat.message:m_0123456789abcdef0123456789abcdef",
                              .label = "Pin / unpin", .outcome = outcome});
    }
    return work;
}

void BM_WriteSendMessage(benchmark::State& state) {
    const chat::ChatAction action = long_message();
    // Only serialisation is inside the loop; DoNotOptimize on the returned text keeps the compiler
    // from dropping the call.
    for (auto _ : state) benchmark::DoNotOptimize(chat::to_json_text(action));
}

void BM_ReadSendMessage(benchmark::State& state) {
    // The JSON is produced once before the loop, so only parsing is timed.
    const std::string text = chat::to_json_text(long_message());
    for (auto _ : state) {
        auto result = chat::read_chat_action(text);
        // A failed read marks the run as errored rather than reporting the time of an early error
        // return.
        if (!result.is_ok()) state.SkipWithError(result.error().c_str());
        benchmark::DoNotOptimize(result);
    }
    // Iterations times the input length gives bytes per second in the report.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_WriteAgentWork(benchmark::State& state) {
    const chat::AgentWork work = long_work();
    for (auto _ : state) benchmark::DoNotOptimize(chat::to_json_text(work));
}

void BM_ReadAgentWork(benchmark::State& state) {
    const std::string text = chat::to_json_text(long_work());
    for (auto _ : state) {
        auto result = chat::read_agent_work(text);
        if (!result.is_ok()) state.SkipWithError(result.error().c_str());
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}

// Times are reported in microseconds, the unit of the per-record target.
BENCHMARK(BM_WriteSendMessage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadSendMessage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteAgentWork)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadAgentWork)->Unit(benchmark::kMicrosecond);
