// Edits written as JSON, applied to a Document: the input of `amtool build` and of the
// interop test driver. The format is described in full by kOpsFormatHelp.
#pragma once

#include <automerge/document.h>

#include <nlohmann/json_fwd.hpp>

namespace amtool {

extern const char* const kOpsFormatHelp;

// A scalar in the tagged JSON form that `amtool dump` prints.
automerge::Result<automerge::Scalar> scalar_from_json(const nlohmann::json& value);

// Applies one op / a list of ops to the open transaction (nothing is committed).
automerge::Status apply_op(automerge::Document& doc, const nlohmann::json& op);
automerge::Status apply_ops(automerge::Document& doc, const nlohmann::json& ops);

// Runs a whole script (a list of changes) and returns the merge of every actor's replica.
automerge::Result<automerge::Document> build_document(const nlohmann::json& script);

}  // namespace amtool
