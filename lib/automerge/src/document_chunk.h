// The document chunk: every change's metadata plus the op set, compacted. Loading rebuilds the
// changes from it and checks that their hashes give the stored heads.
#pragma once

#include "history.h"
#include "load_budget.h"
#include "op_columns.h"
#include "op_set.h"

#include <functional>

namespace automerge::detail {

// The change columns of a document chunk, kept between saves: the history only ever grows at
// its end, so a save encodes just the changes added since the one before.
struct ChangeColumns {
    std::vector<uint32_t> listed;  // the actors, as numbered in the rows
    size_t rows = 0;
    UIntRleEncoder actor, deps_group, extra_meta;
    DeltaEncoder seq, max_op, time, deps_index;
    StringRleEncoder message;
    ByteVec extra_raw;

    // Encodes the history's rows from `rows` on.
    void append_rows(const History& history, const std::vector<uint32_t>& actor_map);
    std::vector<Column> finish();
};

// What one save leaves for the next: the change columns, and the op encoder's buffers.
struct SaveState {
    ChangeColumns change_columns;
    OpColumnsEncoder op_encoder{OpLayout::Document};
};

ByteVec encode_document(const OpSet& ops, const History& history, const ActorTable& actors, bool compress,
                        SaveState* kept = nullptr);

struct DecodedDocument {
    size_t op_count;             // stored ops read into the op set
    bool as_saved_compressed;    // columns compressed exactly where save() compresses them
    bool as_saved_uncompressed;  // no column compressed, as save_nocompress() writes
};

// A document chunk read into an op set, before its changes are rebuilt.
struct ReadDocument {
    std::vector<ChangeMeta> rows;
    std::vector<ChangeHash> heads;  // as stored
    std::vector<size_t> head_rows;  // the row of each head, when the chunk lists them
    size_t op_count = 0;
    bool as_saved_compressed = false;
    bool as_saved_uncompressed = false;
};

// Reads the changes' listing and the stored ops of a document chunk into `into` (an empty op set),
// taking the rows, ops and inflated bytes from `budget`.
Result<ReadDocument> read_document(std::span<const uint8_t> contents, ActorTable& actors, LoadBudget& budget,
                                   OpSet& into);

struct RebuildOptions {
    bool with_ops = false;   // the changes carry their ops
    bool later_ops = false;  // `ops` also holds ops of changes made after the listed ones: skip them
    size_t max_ops = SIZE_MAX;  // bound on the deletes to make up
    size_t max_key_bytes = SIZE_MAX;  // with_ops: bound on the bytes of the keys and mark names ops copy
};

// Rebuilds the listed changes from the ops in `ops`, hands them to `sink` in order, sealed
// (bytes and hash), and checks them against the stored heads.
Status rebuild_changes(const std::vector<ChangeMeta>& rows, std::span<const ChangeHash> stored_heads, const OpSet& ops,
                       const ActorTable& actors, const RebuildOptions& options,
                       const std::function<void(size_t row, Change&&)>& sink);

// Reads the stored ops of a document chunk into `into` (an empty op set), rebuilds the changes
// from them, hands them to `sink` in causal order, sealed (bytes and hash), and checks them
// against the stored heads: on an error, discard `into` and what the sink got. The changes carry
// their ops only `with_ops` (to apply them one by one to another document). The stored ops, the
// deletes made up and the keys the changes' ops copy are taken from the budget.
Result<DecodedDocument> decode_document(std::span<const uint8_t> contents, ActorTable& actors, LoadBudget& budget,
                                        bool with_ops, const std::function<void(Change&&)>& sink, OpSet& into);

}  // namespace automerge::detail
