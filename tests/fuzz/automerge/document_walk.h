// Reads every value of a fuzzed document, so the readers run on whatever a load accepted.
#pragma once

#include <automerge/document.h>

#include <string>

namespace fuzz {

// Counts the values reachable from obj and reads each one on the way. The depth cap stops the
// recursion at 65 levels, root included, so deeply nested input cannot exhaust the stack.
inline size_t walk_object(const automerge::Document& doc, automerge::ObjId obj, int depth) {
    if (depth > 64) return 0;
    size_t seen = 0;
    auto visit = [&](const std::vector<automerge::Value>& values) {
        for (const automerge::Value& value : values) {
            ++seen;
            if (value.is_object) seen += walk_object(doc, value.obj, depth + 1);
        }
    };
    // An id whose type cannot be read contributes nothing.
    std::optional<automerge::ObjType> type = doc.object_type(obj);
    if (!type) return seen;
    if (*type == automerge::ObjType::Map || *type == automerge::ObjType::Table) {
        for (const std::string& key : doc.keys(obj)) {
            visit(doc.get_all(obj, key));
            (void)doc.get(obj, key);
        }
    } else {
        // Lists and texts add their text length. Element reads stop at index 4096 so a huge
        // sequence cannot dominate run time.
        seen += doc.text(obj).size();
        size_t length = doc.length(obj);
        for (size_t i = 0; i < length && i < 4096; ++i) visit(doc.get_all(obj, i));
        (void)doc.get(obj, length);
        if (*type == automerge::ObjType::List) (void)doc.list_items(obj);
    }
    (void)doc.obj_id_text(obj);
    return seen;
}

// Walks the tree, the history and a save of it.
inline void exercise(automerge::Document& doc) {
    walk_object(doc, automerge::kRoot, 0);
    (void)doc.changes_info();
    (void)doc.get_missing_deps();
    std::vector<automerge::ChangeHash> heads = doc.heads();
    (void)doc.get_changes(heads);
    automerge::Bytes saved = doc.save();
    // The reload of the saved bytes is bounded the same way as a fuzz load.
    automerge::LoadOptions options;
    options.max_ops = 100000;
    (void)automerge::Document::load(saved, options);
}

}  // namespace fuzz
