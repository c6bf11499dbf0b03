// What a Document holds: its actors, op set, history, open transaction and waiting changes.
#pragma once

#include "document_chunk.h"
#include "history.h"

#include <automerge/document.h>
#include "op_set.h"

#include <unordered_set>

namespace automerge {

class DocumentState {
public:
    explicit DocumentState(ActorId actor) : actor_id(std::move(actor)) { actor_index = actors.intern(actor_id); }

    detail::ActorTable actors;
    detail::OpSet ops{actors};
    detail::History history;
    ActorId actor_id;
    uint32_t actor_index = 0;

    std::vector<detail::ChangeOp> pending;  // ops of the open transaction, already applied
    uint64_t pending_start = 0;
    std::vector<detail::Change> waiting;    // changes whose deps have not arrived
    std::unordered_set<ChangeHash, detail::ChangeHashHasher> waiting_hashes;
    // Deps of waiting changes (some may have arrived since): applying one of these wakes them.
    std::unordered_set<ChangeHash, detail::ChangeHashHasher> waited_for;
    size_t saved_rows = 0;                  // history rows written by the last save
    std::vector<ChangeHash> unsealed_heads;  // the stored heads the unsealed changes must give
    std::optional<Error> history_error;

    // The last document chunk saved (compressed and not), while the history is unchanged.
    struct SavedChunk {
        size_t rows = 0;
        Bytes bytes;
    };
    std::optional<SavedChunk> saved_chunk[2];
    detail::SaveState save_state;
    Bytes save_document(bool compress);

    // Applies every waiting change whose deps are present, until none is left to apply; an
    // error stops it, leaving the changes not yet applied waiting.
    Status drain_waiting();
    // Queues decoded changes (skipping known ones) and applies what can be applied.
    Status receive(std::vector<detail::Change> changes);
    // The budget of one input of `input_bytes` (see LoadOptions::max_ops for its ops).
    detail::LoadBudget budget_for(const LoadOptions& options, size_t input_bytes) const;
    // `defer_history`: a document chunk loaded into an empty document leaves its changes
    // unsealed, when the chunk lists its heads' rows.
    Status load_chunks(std::span<const uint8_t> data, detail::LoadBudget& budget, bool changes_only = false,
                       bool defer_history = false);
    // Rebuilds the changes a deferred load left unsealed (see History), once; an error (the
    // stored heads do not match the ops) stays and is returned every time.
    Status ensure_history();
    // Whether the history holds the change, rebuilding it when it may be one still unsealed.
    bool knows(const ChangeHash& hash);
    // Whether `change` is in the history already (then it must be the same change).
    bool holds(const detail::Change& change);
    // Applies one change whose deps are present.
    Status apply(detail::Change change);
};

}  // namespace automerge
