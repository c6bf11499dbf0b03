#pragma once

#include <automerge/document.h>

#include "records/agent_work.h"

namespace chat {

// Stores `work` under the message's "work" map, writing only what differs from the work
// already stored there: "transition" when the state or since changed, "reasoning" when the
// reasoning changed, and one "trace" entry per step (keyed by its id; steps with an empty id
// are skipped) that is new or changed. Steps are never removed. Entries of the older
// eight-digit form are hidden ("present" false) once the work is written again, so their steps
// live on under their new ids.
void write_agent_work(automerge::Document& doc, automerge::ObjId message, const AgentWork& work);

}
