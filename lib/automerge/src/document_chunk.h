// The document chunk: every change's metadata plus the op set, compacted. Loading rebuilds the
// changes from it and checks that their hashes give the stored heads.
#pragma once

#include "history.h"
#include "op_set.h"

namespace automerge::detail {

ByteVec encode_document(const OpSet& ops, const History& history, const ActorTable& actors, bool compress);

// The changes of a document chunk, in causal order, sealed (bytes and hash), with their ops.
Result<std::vector<Change>> decode_document(std::span<const uint8_t> contents, ActorTable& actors, size_t max_ops);

}  // namespace automerge::detail
