// JSON form of the agent work records. The two state enumerations are internally tagged:
// the tag is a member ("state" or "outcome") of the variant's own object.
#include "records/json/record_codec.h"

namespace chat::json {
namespace {

// Tags are in the same order as the variant alternatives, so a variant's index() picks its tag and
// a parsed tag's position picks the alternative.
constexpr std::string_view kStateTags[] = {"taken", "waiting", "doing", "done", "refused"};
// The same ordering rule holds for AgentStepOutcome; no_change is the written form of NoChange.
constexpr std::string_view kOutcomeTags[] = {"asked", "applied", "no_change", "refused"};
// Indexed by the AgentRoute enumerator value, Model first.
constexpr std::string_view kRoutes[] = {"model", "floor"};

// Field name lists tell each StructReader which members to accept; the index next() returns is a
// position in the matching list, as the switches below rely on.
constexpr std::string_view kWaitingFields[] = {"app"};
constexpr std::string_view kDoingFields[] = {"did", "about"};
constexpr std::string_view kDoneFields[] = {"did"};
constexpr std::string_view kRefusedStepFields[] = {"why"};
constexpr std::string_view kWorkFields[] = {"state", "since", "reasoning", "trace"};
constexpr std::string_view kReasoningFields[] = {"route", "why"};
constexpr std::string_view kStepFields[] = {"id", "sequence", "resource", "label", "outcome"};
constexpr std::string_view kTransitionFields[] = {"state", "since"};

// One shape per state alternative, in tag order; Taken and Refused carry no fields besides the
// tag.
const StructShape kStateShapes[] = {
    {"struct variant AgentWorkState::Taken", {}},
    {"struct variant AgentWorkState::Waiting", kWaitingFields},
    {"struct variant AgentWorkState::Doing", kDoingFields},
    {"struct variant AgentWorkState::Done", kDoneFields},
    {"struct variant AgentWorkState::Refused", {}},
};
const StructShape kOutcomeShapes[] = {
    {"struct variant AgentStepOutcome::Asked", {}},
    {"struct variant AgentStepOutcome::Applied", {}},
    {"struct variant AgentStepOutcome::NoChange", {}},
    {"struct variant AgentStepOutcome::Refused", kRefusedStepFields},
};
// The last number is a bit mask of fields that may be missing, with bit i standing for field i of
// the list, so 0b1100 covers positions 2 and 3.
const StructShape kWorkShape{"struct AgentWork", kWorkFields, 0b1100};  // reasoning, trace may be missing
const StructShape kReasoningShape{"struct AgentReasoning", kReasoningFields, 0b10};  // why may be missing
const StructShape kStepShape{"struct AgentStep", kStepFields, 0b11};  // id, sequence may be missing
const StructShape kTransitionShape{"struct StoredAgentTransition", kTransitionFields};

// Writes one string member, key then value.
void put_string(JsonWriter& out, std::string_view name, std::string_view value) {
    out.key(name);
    out.string(value);
}

}

void write_record(JsonWriter& out, const AgentWorkState& state) {
    out.begin_object();
    // The tag member comes first, followed by the chosen alternative's own fields; Taken and
    // Refused write only the tag.
    put_string(out, "state", kStateTags[state.value.index()]);
    if (const auto* waiting = std::get_if<AgentWorkState::Waiting>(&state.value)) {
        put_string(out, "app", waiting->app);
    } else if (const auto* doing = std::get_if<AgentWorkState::Doing>(&state.value)) {
        put_string(out, "did", doing->did);
        put_string(out, "about", doing->about);
    } else if (const auto* done = std::get_if<AgentWorkState::Done>(&state.value)) {
        put_string(out, "did", done->did);
    }
    out.end_object();
}

AgentWorkState parse_agent_work_state(JsonCursor& in) {
    // The tag is read first because it decides which shape, and so which field names, the rest of
    // the object is checked against.
    const JsonCursor::InternalTag tag = in.read_internal_tag("state", kStateTags, "AgentWorkState");
    const std::size_t variant = tag.variant;
    StructReader fields(in, kStateShapes[variant], tag);
    AgentWorkState state;
    // The alternative is set before any field is read, so fieldless alternatives come out right
    // even though the loop below never touches them.
    switch (variant) {
        case 0: state.value = AgentWorkState::Taken{}; break;
        case 1: state.value = AgentWorkState::Waiting{}; break;
        case 2: state.value = AgentWorkState::Doing{}; break;
        case 3: state.value = AgentWorkState::Done{}; break;
        default: state.value = AgentWorkState::Refused{}; break;
    }
    // Field indices follow the alternative's shape; for Doing, 0 is did and 1 is about.
    for (int f; (f = fields.next()) >= 0;) {
        if (auto* waiting = std::get_if<AgentWorkState::Waiting>(&state.value)) {
            waiting->app = in.take_string();
        } else if (auto* doing = std::get_if<AgentWorkState::Doing>(&state.value)) {
            (f == 0 ? doing->did : doing->about) = in.take_string();
        } else if (auto* done = std::get_if<AgentWorkState::Done>(&state.value)) {
            done->did = in.take_string();
        }
    }
    return state;
}

void write_record(JsonWriter& out, const AgentStepOutcome& outcome) {
    out.begin_object();
    put_string(out, "outcome", kOutcomeTags[outcome.value.index()]);
    if (const auto* refused = std::get_if<AgentStepOutcome::Refused>(&outcome.value)) {
        put_string(out, "why", refused->why);
    }
    out.end_object();
}

AgentStepOutcome parse_agent_step_outcome(JsonCursor& in) {
    const JsonCursor::InternalTag tag = in.read_internal_tag("outcome", kOutcomeTags, "AgentStepOutcome");
    const std::size_t variant = tag.variant;
    StructReader fields(in, kOutcomeShapes[variant], tag);
    AgentStepOutcome outcome;
    switch (variant) {
        case 0: outcome.value = AgentStepOutcome::Asked{}; break;
        case 1: outcome.value = AgentStepOutcome::Applied{}; break;
        case 2: outcome.value = AgentStepOutcome::NoChange{}; break;
        default: outcome.value = AgentStepOutcome::Refused{}; break;
    }
    // Only Refused's shape lists a field, so any field index reported here is its why.
    for (int f; (f = fields.next()) >= 0;) {
        std::get<AgentStepOutcome::Refused>(outcome.value).why = in.take_string();
    }
    return outcome;
}

void write_record(JsonWriter& out, const AgentReasoning& reasoning) {
    out.begin_object();
    // The enumerator's value indexes kRoutes.
    put_string(out, "route", kRoutes[static_cast<int>(reasoning.route)]);
    put_string(out, "why", reasoning.why);
    out.end_object();
}

AgentReasoning parse_agent_reasoning(JsonCursor& in) {
    AgentReasoning reasoning;
    StructReader fields(in, kReasoningShape);
    for (int f; (f = fields.next()) >= 0;) {
        switch (f) {
            // take_unit_variant returns the matching position in kRoutes, which is cast back to
            // the enumerator with that value.
            case 0: reasoning.route = static_cast<AgentRoute>(in.take_unit_variant(kRoutes, "AgentRoute")); break;
            case 1: reasoning.why = in.take_string(); break;
        }
    }
    return reasoning;
}

void write_record(JsonWriter& out, const AgentStep& step) {
    out.begin_object();
    // id and sequence are left out at their defaults, and parse_agent_step leaves them at the same
    // defaults when missing, so such steps read back equal.
    if (!step.id.empty()) put_string(out, "id", step.id);
    if (step.sequence != 0) {
        out.key("sequence");
        out.u64(step.sequence);
    }
    put_string(out, "resource", step.resource);
    put_string(out, "label", step.label);
    out.key("outcome");
    write_record(out, step.outcome);
    out.end_object();
}

AgentStep parse_agent_step(JsonCursor& in) {
    AgentStep step;
    StructReader fields(in, kStepShape);
    for (int f; (f = fields.next()) >= 0;) {
        switch (f) {
            case 0: step.id = in.take_string(); break;
            case 1: step.sequence = in.take_u64(); break;
            case 2: step.resource = in.take_string(); break;
            case 3: step.label = in.take_string(); break;
            // The outcome is a nested, internally tagged object.
            case 4: step.outcome = parse_agent_step_outcome(in); break;
        }
    }
    return step;
}

void write_record(JsonWriter& out, const AgentWork& work) {
    out.begin_object();
    out.key("state");
    write_record(out, work.state);
    // since is always written, while reasoning and trace appear only when present or non-empty,
    // matching the fields kWorkShape lets be missing.
    out.key("since");
    out.i64(work.since);
    if (work.reasoning) {
        out.key("reasoning");
        write_record(out, *work.reasoning);
    }
    if (!work.trace.empty()) {
        out.key("trace");
        out.begin_array();
        for (const AgentStep& step : work.trace) write_record(out, step);
        out.end_array();
    }
    out.end_object();
}

AgentWork parse_agent_work(JsonCursor& in) {
    AgentWork work;
    StructReader fields(in, kWorkShape);
    for (int f; (f = fields.next()) >= 0;) {
        switch (f) {
            case 0: work.state = parse_agent_work_state(in); break;
            case 1: work.since = in.take_i64(); break;
            case 2:
                // An explicit null reads as absent reasoning, the same as a missing member.
                if (in.take_null()) {
                    work.reasoning.reset();
                } else {
                    work.reasoning = parse_agent_reasoning(in);
                }
                break;
            case 3:
                in.begin_list();
                while (in.next_element()) work.trace.push_back(parse_agent_step(in));
                break;
        }
    }
    return work;
}

void write_record(JsonWriter& out, const StoredAgentTransition& transition) {
    out.begin_object();
    out.key("state");
    write_record(out, transition.state);
    out.key("since");
    out.i64(transition.since);
    out.end_object();
}

// Uses the same state and since members as AgentWork, with no optional members.
StoredAgentTransition parse_stored_agent_transition(JsonCursor& in) {
    StoredAgentTransition transition;
    StructReader fields(in, kTransitionShape);
    for (int f; (f = fields.next()) >= 0;) {
        switch (f) {
            case 0: transition.state = parse_agent_work_state(in); break;
            case 1: transition.since = in.take_i64(); break;
        }
    }
    return transition;
}

}
