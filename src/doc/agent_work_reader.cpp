/*
 * Reads a message's stored agent work from an Automerge document in each form it has been written
 * in, trying the newest encoding of each part first and falling back to older ones.
 * read_stored_agent_work_value dispatches on the stored value: a map goes to read_work_map, and a
 * non-empty string is parsed as the whole work in JSON. read_work_map takes the state from
 * "transition" or else a legacy "state" map, then the reasoning, then the trace entries ordered by
 * sequence, keeping each step's key beside it. read_agent_work and read_agent_work_value wrap the
 * stored readers and drop the keys.
 */
#include "doc/agent_work_reader.h"

#include <algorithm>
#include <numeric>

#include "doc/document_access.h"
#include "records/record_json.h"

namespace chat {

namespace {

// A missing map or an unknown kind gives nullopt; missing fields read as whatever get_string
// returns when a key is absent.
std::optional<AgentWorkState> read_legacy_state(const Document& doc, ObjId work) {
    auto state = get_map(doc, work, "state");
    if (!state) return std::nullopt;
    const std::string kind = get_string(doc, *state, "kind");
    if (kind == "taken") return AgentWorkState{AgentWorkState::Taken{}};
    if (kind == "waiting") return AgentWorkState{AgentWorkState::Waiting{get_string(doc, *state, "app")}};
    if (kind == "doing")
        return AgentWorkState{AgentWorkState::Doing{get_string(doc, *state, "did"), get_string(doc, *state, "about")}};
    if (kind == "done") return AgentWorkState{AgentWorkState::Done{get_string(doc, *state, "did")}};
    if (kind == "refused") return AgentWorkState{AgentWorkState::Refused{}};
    return std::nullopt;
}

std::optional<AgentReasoning> read_reasoning(const Document& doc, ObjId work) {
    // A legacy map, when one exists, decides alone and the JSON text is not read: "present" false
    // or an unknown route means no reasoning.
    if (auto legacy = get_map(doc, work, "reasoning")) {
        if (!get_bool(doc, *legacy, "present")) return std::nullopt;
        const std::string route = get_string(doc, *legacy, "route");
        if (route == "model") return AgentReasoning{AgentRoute::Model, get_string(doc, *legacy, "why")};
        if (route == "floor") return AgentReasoning{AgentRoute::Floor, get_string(doc, *legacy, "why")};
        return std::nullopt;
    }
    // JSON of an optional reasoning: null (the writer's form for none) or an object.
    auto parsed = read_agent_reasoning(get_string(doc, work, "reasoning"));
    if (!parsed) return std::nullopt;
    return std::move(parsed).value();
}

std::optional<AgentStepOutcome> read_outcome(const Document& doc, ObjId entry) {
    const std::string text = get_string(doc, entry, "outcome");
    // JSON is tried first, then the older plain words, where "refused" takes its reason from the
    // entry's "why". Any other text drops only this step.
    if (auto parsed = read_agent_step_outcome(text)) return std::move(parsed).value();
    if (text == "asked") return AgentStepOutcome{AgentStepOutcome::Asked{}};
    if (text == "applied") return AgentStepOutcome{AgentStepOutcome::Applied{}};
    if (text == "no_change") return AgentStepOutcome{AgentStepOutcome::NoChange{}};
    if (text == "refused") return AgentStepOutcome{AgentStepOutcome::Refused{get_string(doc, entry, "why")}};
    return std::nullopt;
}

std::optional<StoredAgentWork> read_work_map(const Document& doc, ObjId work) {
    StoredAgentWork stored;
    // A readable "transition" wins over a legacy "state". If neither reads, the whole work is
    // absent.
    if (auto transition = read_stored_agent_transition(get_string(doc, work, "transition"))) {
        stored.work.state = std::move(transition.value().state);
        stored.work.since = transition.value().since;
    } else if (auto state = read_legacy_state(doc, work)) {
        stored.work.state = std::move(*state);
        stored.work.since = get_i64(doc, work, "since");
    } else {
        return std::nullopt;
    }
    stored.work.reasoning = read_reasoning(doc, work);

    auto trace = get_map(doc, work, "trace");
    // Without a trace map the work has an empty trace and no step keys.
    if (!trace) return stored;
    std::vector<AgentStep> steps;
    std::vector<std::string> keys;
    for (const std::string& key : doc.keys(*trace)) {
        auto entry = get_map(doc, *trace, key);
        // Entries hidden by the writer ("present" not true) and entries with an unreadable outcome
        // are skipped.
        if (!entry || !get_bool(doc, *entry, "present")) continue;
        auto outcome = read_outcome(doc, *entry);
        if (!outcome) continue;
        AgentStep step;
        // An eight-digit key such as "00000007" becomes the id "legacy_step_00000007"; any other
        // key is the id itself.
        step.id = is_legacy_step_key(key) ? "legacy_step_" + key : key;
        const std::int64_t sequence = get_i64(doc, *entry, "sequence");
        // A negative stored sequence is read as 0.
        step.sequence = sequence < 0 ? 0 : static_cast<std::uint64_t>(sequence);
        step.resource = get_string(doc, *entry, "resource");
        step.label = get_string(doc, *entry, "label");
        step.outcome = std::move(*outcome);
        steps.push_back(std::move(step));
        keys.push_back(key);
    }
    // Keys come in ascending byte order, so a stable sort by sequence breaks ties by key.
    std::vector<size_t> order(steps.size());
    // Indices are sorted rather than the steps, so steps and keys move together. For sequences [2,
    // 1, 1] under keys a, b, c, the order is b, c, a.
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return steps[a].sequence < steps[b].sequence; });
    for (size_t i : order) {
        stored.work.trace.push_back(std::move(steps[i]));
        stored.step_keys.push_back(std::move(keys[i]));
    }
    return stored;
}

}

bool is_legacy_step_key(std::string_view key) {
    // Exactly eight ASCII digits: "12345678" matches, while "1234567" and "1234567a" do not.
    return key.size() == 8 && std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<StoredAgentWork> read_stored_agent_work_value(const Document& doc, const automerge::Value& work) {
    // A map (current and older forms), a JSON string (earliest) or nothing.
    if (work.is_object) {
        // An object that is not a map (a list or a text) is not work.
        if (work.obj_type != automerge::ObjType::Map) return std::nullopt;
        return read_work_map(doc, work.obj);
    }
    if (work.scalar.type != automerge::ScalarType::String || work.scalar.bytes.empty()) return std::nullopt;
    auto parsed = chat::read_agent_work(std::string_view(work.scalar.bytes));
    if (!parsed) return std::nullopt;
    StoredAgentWork stored{std::move(parsed).value(), {}};
    // One empty key per step keeps step_keys parallel to the trace.
    stored.step_keys.assign(stored.work.trace.size(), std::string{});
    return stored;
}

std::optional<StoredAgentWork> read_stored_agent_work(const Document& doc, ObjId message) {
    auto value = doc.get(message, "work");
    if (!value) return std::nullopt;
    return read_stored_agent_work_value(doc, *value);
}

std::optional<AgentWork> read_agent_work_value(const Document& doc, const automerge::Value& work) {
    auto stored = read_stored_agent_work_value(doc, work);
    if (!stored) return std::nullopt;
    return std::move(stored->work);
}

std::optional<AgentWork> read_agent_work(const Document& doc, ObjId message) {
    auto value = doc.get(message, "work");
    if (!value) return std::nullopt;
    return read_agent_work_value(doc, *value);
}

}
