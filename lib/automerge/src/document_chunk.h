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
    std::vector<OpRow> ops;    // the stored ops in stored order, with document actor indexes
    bool as_saved_compressed;    // columns compressed exactly where save() compresses them
    bool as_saved_uncompressed;  // no column compressed, as save_nocompress() writes
};

// Rebuilds the changes of a document chunk, hands them to `sink` in causal order, sealed (bytes
// and hash), and checks them against the stored heads: on an error, discard what the sink got.
// The changes carry their ops only `with_ops` (to apply them one by one); otherwise the
// returned ops are what to build the op set from.
Result<DecodedDocument> decode_document(std::span<const uint8_t> contents, ActorTable& actors, size_t max_ops,
                                        bool with_ops, const std::function<void(Change&&)>& sink);

}  // namespace automerge::detail
