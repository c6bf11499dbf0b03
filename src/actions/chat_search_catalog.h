#pragma once

// The search catalog of the chat: workspaces, conversations, categories, messages and people,
// each result pointing at the "open" action of its resource.

#include <automerge/document.h>

#include <optional>
#include <string_view>
#include <vector>

#include <orvo_actions/resource.h>
#include <orvo_ui/search_catalog.h>

namespace chat {

// A fresh catalog named "Chat" built from the document's read model.
orvo_ui::SearchCatalog build_chat_catalog(const automerge::Document& doc);

// The heads that name a document's content, or nothing while it holds uncommitted ops (no heads
// name that content). Something built from a document may be kept while this stays the same
// and is not nothing.
std::optional<std::vector<automerge::ChangeHash>> settled_heads(const automerge::Document& doc);

// Keeps one catalog and builds it again only when the document may have changed since the last
// build (settled_heads moved or is nothing); what it returns is always what a fresh build would give.
class ChatCatalogCache {
public:
    const orvo_ui::SearchCatalog& catalog(const automerge::Document& doc);
    std::size_t builds() const { return m_builds; }

private:
    std::optional<orvo_ui::SearchCatalog> m_catalog;
    std::optional<std::vector<automerge::ChangeHash>> m_heads;  // none when built with uncommitted ops
    std::size_t m_builds = 0;
};

// For a result key, the resource reduced to its "open" action ("Open workspace", ...).
std::optional<orvo_actions::Resource> search_result_resource(const automerge::Document& doc,
                                                             std::string_view local_user, std::string_view key);

}
