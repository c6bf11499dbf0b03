/*
 * Thin wrappers over Document::commit; commit_pending commits only when ops are open.
 */
#include "doc/document_commit.h"

namespace chat {

std::optional<automerge::ChangeHash> commit_change(automerge::Document& doc) { return doc.commit(); }

void commit_pending(automerge::Document& doc) {
    if (doc.pending_ops() > 0) doc.commit();
}

}
