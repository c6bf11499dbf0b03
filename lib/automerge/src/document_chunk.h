// The document chunk: every change's metadata plus the op set, compacted. Loading rebuilds the
// changes from it and checks that their hashes give the stored heads.
#pragma once

#include "history.h"
#include "op_columns.h"
#include "op_set.h"

#include <functional>

namespace automerge::detail {

ByteVec encode_document(const OpSet& ops, const History& history, const ActorTable& actors, bool compress);

struct DecodedDocument {
    size_t op_count;             // stored ops read into the op set
    bool as_saved_compressed;    // columns compressed exactly where save() compresses them
    bool as_saved_uncompressed;  // no column compressed, as save_nocompress() writes
};

// Reads the stored ops of a document chunk into `into` (an empty op set), rebuilds the changes
// from them, hands them to `sink` in causal order, sealed (bytes and hash), and checks them
// against the stored heads: on an error, discard `into` and what the sink got. The changes carry
// their ops only `with_ops` (to apply them one by one to another document).
Result<DecodedDocument> decode_document(std::span<const uint8_t> contents, ActorTable& actors, size_t max_ops,
                                        bool with_ops, const std::function<void(Change&&)>& sink, OpSet& into);

}  // namespace automerge::detail
