/*
 * Builds the chat search catalog from the document's read model, with one entry for each
 * workspace, channel, category, message and person, keyed by its resource id ("chat.channel:<id>",
 * ...) and aimed at that resource's "open" action. ChatCatalogCache keeps the last catalog and
 * builds a new one only when settled_heads gives nothing or heads other than the stored ones, so
 * while the document holds pending ops every call builds again. search_result_resource turns a
 * result key back into a resource through resource_by_id, keeping only its "open" action.
 */
#include "actions/chat_search_catalog.h"

#include <orvo_base/utf8.h>

#include "actions/chat_resources.h"
#include "actions/white_space.h"
#include "doc/read_model.h"

namespace chat {
namespace {

// The limit passed to orvo_base::utf8::prefix for a message title; the full message text still
// goes into the searchable text.
constexpr size_t kMessageTitleChars = 96;

std::string open_target(const std::string& resource_id) {
    return orvo_ui::action_target(orvo_actions::ActionAddress{resource_id, "open"});
}

// A linear scan over the workspaces; returns an empty name when no workspace has that id, and
// callers still build subtitles from it.
std::string workspace_name(const std::vector<Workspace>& workspaces, std::string_view id) {
    for (const Workspace& w : workspaces)
        if (w.id == id) return w.name;
    return std::string();
}

const char* channel_prefix(const Channel& channel) { return channel.kind == ChannelKind::Voice ? "🔊" : "#"; }

}  // namespace

orvo_ui::SearchCatalog build_chat_catalog(const automerge::Document& doc) {
    orvo_ui::SearchCatalog catalog("Chat");
    const std::vector<Workspace> workspaces = list_workspaces(doc);
    const std::vector<Channel> channels = list_channels(doc);
    const std::vector<Category> categories = list_categories(doc);
    const std::vector<Person> people = list_people(doc);

    for (const Workspace& w : workspaces) {
        const std::string key = "chat.workspace:" + w.id;
        catalog.upsert(key, {"Workspaces", w.name, "Workspace", std::nullopt, open_target(key)}, w.name);
    }
    for (const Channel& c : channels) {
        const std::string key = "chat.channel:" + c.id;
        const std::string ws = workspace_name(workspaces, c.workspace_id);
        // A topic of only white space counts as empty, so the subtitle is just the workspace name,
        // e.g. "Main"; topic "news" gives "Main · news". The searchable text always uses the raw
        // topic.
        const std::string subtitle = trim_white_space(c.topic).empty() ? ws : ws + " · " + c.topic;
        catalog.upsert(key, {"Conversations", channel_prefix(c) + c.name, std::nullopt, subtitle, open_target(key)},
                       c.name + " " + c.topic + " " + ws);
    }
    for (const Category& c : categories) {
        const std::string key = "chat.category:" + c.id;
        const std::string ws = workspace_name(workspaces, c.workspace_id);
        catalog.upsert(key,
                       {"Categories", c.name, std::nullopt, ws + " · " + (c.collapsed ? "collapsed" : "expanded"),
                        open_target(key)},
                       c.name + " " + ws);
    }
    for (const Channel& c : channels) {
        const std::string ws = workspace_name(workspaces, c.workspace_id);
        // The author's name is found by scanning all people for each message; the last match wins,
        // and with no match the raw author id is shown.
        for (const Message& m : read_messages(doc, c.id)) {
            std::string author = m.author_id;
            for (const Person& p : people)
                if (p.id == m.author_id) author = p.name;
            const std::string attachment = m.attachment ? m.attachment->name() : std::string();
            const std::string_view text = trim_white_space(m.text);
            // The title is the trimmed text cut to the limit, else the attachment's name, else the
            // word "Attachment". For example, text "   " with an attachment named "a.png" gives
            // "a.png".
            std::string title = !text.empty()       ? std::string(orvo_base::utf8::prefix(text, kMessageTitleChars))
                                : m.attachment      ? attachment
                                                    : std::string("Attachment");
            const std::string key = "chat.message:" + m.id;
            catalog.upsert(key,
                           {"Messages", std::move(title), std::nullopt,
                            author + " · " + channel_prefix(c) + c.name + " · " + ws, open_target(key)},
                           author + " " + m.text + " " + attachment);
        }
    }
    for (const Person& p : people) {
        const std::string key = "chat.person:" + p.id;
        catalog.upsert(key, {"People", p.name, p.agent ? "Agent" : "Person", std::nullopt, open_target(key)},
                       p.name + " " + p.id);
    }
    return catalog;
}

std::optional<std::vector<automerge::ChangeHash>> settled_heads(const automerge::Document& doc) {
    // Any pending op gives nothing, so a cache keyed on this result cannot reuse what it built.
    if (doc.pending_ops() > 0) return std::nullopt;
    return doc.heads();
}

const orvo_ui::SearchCatalog& ChatCatalogCache::catalog(const automerge::Document& doc) {
    std::optional<std::vector<automerge::ChangeHash>> heads = settled_heads(doc);
    // Builds on the first call, when heads are nothing (which also stores nothing, forcing the
    // next call to build again), or when the heads differ from those of the last build. m_builds
    // counts the builds.
    if (!m_catalog || !heads || heads != m_heads) {
        m_catalog = build_chat_catalog(doc);
        m_heads = std::move(heads);
        ++m_builds;
    }
    return *m_catalog;
}

std::optional<orvo_actions::Resource> search_result_resource(const automerge::Document& doc,
                                                             std::string_view local_user, std::string_view key) {
    // The empty selection is used because the resource is only asked for its "open" action. The
    // catalog keys are the resource ids, so the key is passed as the id.
    std::optional<orvo_actions::Resource> full = resource_by_id(doc, {}, local_user, key);
    if (!full) return std::nullopt;
    const orvo_actions::ActionSpec* open = full->find_action("open");
    if (!open) return std::nullopt;
    // The new resource keeps the full resource's id, kind and label but carries only a copy of its
    // "open" action.
    return orvo_actions::Resource(full->id(), full->kind(), full->label()).with_action(*open);
}

}
