#include "doc/agent_work_writer.h"

#include <algorithm>
#include <unordered_set>

#include "doc/agent_work_reader.h"
#include "doc/document_access.h"
#include "records/record_json.h"

namespace chat {

namespace {

std::string reasoning_json(const std::optional<AgentReasoning>& reasoning) {
    return reasoning ? to_json_text(*reasoning) : std::string("null");
}

// The step of the current work with this id, when it was read from the entry under that very
// key (a step read from an older eight-digit entry still has to be stored under its id).
const AgentStep* stored_step(const std::optional<StoredAgentWork>& current, const std::string& id,
                             bool* stored_under_id) {
    *stored_under_id = false;
    if (!current) return nullptr;
    for (size_t i = 0; i < current->work.trace.size(); ++i) {
        if (current->work.trace[i].id != id) continue;
        *stored_under_id = current->step_keys[i] == id;
        return &current->work.trace[i];
    }
    return nullptr;
}

}

void write_agent_work(Document& doc, ObjId message, const AgentWork& work) {
    std::optional<StoredAgentWork> current;
    if (get_map(doc, message, "work")) current = read_stored_agent_work(doc, message);
    const ObjId work_map = ensure_map(doc, message, "work");

    if (!current || current->work.state != work.state || current->work.since != work.since)
        put_string(doc, work_map, "transition", to_json_text(StoredAgentTransition{work.state, work.since}));
    if (!current || current->work.reasoning != work.reasoning)
        put_string(doc, work_map, "reasoning", reasoning_json(work.reasoning));

    const ObjId trace = ensure_map(doc, work_map, "trace");
    std::unordered_set<std::string> written_keys;
    for (const AgentStep& step : work.trace) {
        if (step.id.empty()) continue;
        written_keys.insert(step.id);
        bool stored_under_id = false;
        const AgentStep* before = stored_step(current, step.id, &stored_under_id);
        if (before && stored_under_id && *before == step) continue;
        const bool existed = get_map(doc, trace, step.id).has_value();
        const ObjId entry = ensure_map(doc, trace, step.id);
        put_bool_if_changed(doc, entry, "present", true);
        if (!existed) {
            put_i64(doc, entry, "sequence", static_cast<std::int64_t>(step.sequence));
            put_string(doc, entry, "resource", step.resource);
            put_string(doc, entry, "label", step.label);
        }
        if (!before || !stored_under_id || before->outcome != step.outcome)
            put_string_if_changed(doc, entry, "outcome", to_json_text(step.outcome));
    }

    // Hide the older eight-digit entries: only where not hidden already, and never an entry
    // this very work has just written under an id of that shape.
    for (const std::string& key : doc.keys(trace)) {
        if (!is_legacy_step_key(key) || written_keys.count(key)) continue;
        auto entry = get_map(doc, trace, key);
        if (!entry) continue;
        auto present = doc.get(*entry, "present");
        const bool already_false = present && !present->is_object &&
                                   present->scalar.type == automerge::ScalarType::Boolean && !present->scalar.bool_value;
        if (!already_false) put_bool(doc, *entry, "present", false);
    }
}

}
