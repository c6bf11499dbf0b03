#pragma once

// Reading a message's agent work in the current form and every older one:
//  - "work" as a JSON string of the whole AgentWork (the earliest form);
//  - "work" as a map with "transition" (JSON of StoredAgentTransition), or instead an older
//    "state" map ({"kind": "taken" | "waiting" | "doing" | "done" | "refused", ...}) plus "since";
//  - "reasoning" as JSON text (null for none), or an older map {"present","route","why"};
//  - "trace" entries whose "outcome" is JSON, or an older plain word ("asked", "applied",
//    "no_change", "refused" with "why"); keys of exactly eight digits are older entries and
//    read with the id "legacy_step_{key}".
// Anything that does not read gives no work (or drops the one step), never an error.

#include <automerge/document.h>

#include <optional>
#include <string>
#include <vector>

#include "records/agent_work.h"

namespace chat {

std::optional<AgentWork> read_agent_work(const automerge::Document& doc, automerge::ObjId message);
// The same from the value stored under the message's "work".
std::optional<AgentWork> read_agent_work_value(const automerge::Document& doc, const automerge::Value& work);

// The work together with the trace key each step was read from (parallel to work.trace;
// empty keys for work read from the earliest JSON form).
struct StoredAgentWork {
    AgentWork work;
    std::vector<std::string> step_keys;
};
std::optional<StoredAgentWork> read_stored_agent_work(const automerge::Document& doc, automerge::ObjId message);
std::optional<StoredAgentWork> read_stored_agent_work_value(const automerge::Document& doc, const automerge::Value& work);

// A trace key of exactly eight decimal digits: an entry in the older form.
bool is_legacy_step_key(std::string_view key);

}
