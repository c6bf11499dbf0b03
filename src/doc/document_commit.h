#pragma once

#include <automerge/document.h>

#include <optional>

namespace chat {

// Commits the open transaction as one change; nothing when it holds no op.
std::optional<automerge::ChangeHash> commit_change(automerge::Document& doc);
// Commits ops someone left uncommitted, so that the next write becomes a change of its own.
void commit_pending(automerge::Document& doc);

}
