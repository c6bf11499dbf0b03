// The document chunk: every change's metadata plus the op set, compacted. Loading rebuilds the
// changes from it and checks that their hashes give the stored heads.
#pragma once

#include "history.h"
#include "op_columns.h"
#include "op_set.h"

namespace automerge::detail {

ByteVec encode_document(const OpSet& ops, const History& history, const ActorTable& actors, bool compress);

struct DecodedDocument {
    std::vector<Change> changes;  // in causal order, sealed (bytes and hash), with their ops
    std::vector<OpRow> ops;       // the stored ops in stored order, with document actor indexes
};

// Rebuilds the changes of a document chunk and checks them against its heads. The changes get
// their ops only `with_ops` (to apply them one by one); otherwise `ops` is what to build from.
Result<DecodedDocument> decode_document(std::span<const uint8_t> contents, ActorTable& actors, size_t max_ops,
                                        bool with_ops);

}  // namespace automerge::detail
