#pragma once

// The ids of every message in every channel list, indexed so that `message_exists` and
// `find_message` do not scan the document. An index is built for one set of heads: two
// documents with the same heads (and no uncommitted ops) hold the same messages, so the index
// is looked up by heads alone. When the heads move through changes the ChangeJournal knows
// (chat actions, drafts), the index follows their message-list edits; after any other change
// (a merge, a raw write) it is built again on the next question. Shared by the whole process;
// safe to use from several threads.

#include <automerge/document.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace chat {

class MessageIdIndex {
public:
    // Whether a channel list holds a message map with this id. A document with uncommitted ops
    // is scanned instead.
    static bool contains(const automerge::Document& doc, std::string_view id);

    // The list position of the first message map in "messages"[channel] whose "id" is `id`, as
    // the index holds it; nothing when there is none. Only for documents without uncommitted ops.
    static std::optional<std::size_t> position_in_channel(const automerge::Document& doc, std::string_view channel,
                                                          std::string_view id);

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
