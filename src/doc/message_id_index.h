#pragma once

// The ids of every message in every channel list, indexed so that `message_exists` does not
// scan the document. An index is built for one set of heads: two documents with the same heads
// (and no uncommitted ops) hold the same messages, so the index is looked up by heads alone.
// After foreign changes (a merge) the heads are new and the index is built again on the next
// question; chat actions that add or remove messages carry their own index forward to the heads
// of the change they commit, so sending a message never rescans. Shared by the whole process;
// safe to use from several threads.

#include <automerge/document.h>

#include <string>
#include <string_view>
#include <vector>

namespace chat {

struct MessageIdDelta {
    std::vector<std::string> added;
    std::vector<std::string> removed;
    bool empty() const { return added.empty() && removed.empty(); }
};

class MessageIdIndex {
public:
    // Whether a channel list holds a message map with this id. A document with uncommitted ops
    // is scanned instead.
    static bool contains(const automerge::Document& doc, std::string_view id);

    // Moves an index built for `before` to `after` (the heads once a change that added and
    // removed these ids was committed on top of `before`). Nothing happens when no index for
    // `before` is kept.
    static void advance(const std::vector<automerge::ChangeHash>& before,
                        const std::vector<automerge::ChangeHash>& after, const MessageIdDelta& delta);

    // The plain scan, for documents with uncommitted ops and for comparisons.
    static bool contains_by_scan(const automerge::Document& doc, std::string_view id);

    // Drops every kept index (tests and benchmarks).
    static void clear();
};

// Calls visit(id) for the "id" of every message map of every channel list.
template <class Visit>
void for_each_message_id(const automerge::Document& doc, Visit&& visit);

}

#include "doc/document_access.h"

namespace chat {

template <class Visit>
void for_each_message_id(const automerge::Document& doc, Visit&& visit) {
    auto messages = get_map(doc, automerge::kRoot, "messages");
    if (!messages) return;
    for (const std::string& channel : doc.keys(*messages)) {
        auto list = get_list(doc, *messages, channel);
        if (!list) continue;
        for (const automerge::Value& item : doc.list_items(*list))
            if (item.is_object && item.obj_type == automerge::ObjType::Map) visit(get_string(doc, item.obj, "id"));
    }
}

}
