#pragma once

#include <automerge/document.h>
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "doc/apply_chat_action.h"
#include "doc/document_access.h"
#include "doc/document_writes.h"
#include "doc/read_model.h"
#include "doc/read_model_cache.h"
#include "doc/seeds.h"
#include "records/chat_action.h"

namespace chat::test {

using automerge::Document;
using automerge::kRoot;
using automerge::ObjId;
using automerge::ObjType;
using automerge::Scalar;

// Adds the workspace `id`, as the seeds do (there is no chat action for it), in a change of its own.
inline void add_workspace(Document& doc, std::string_view id) {
    seed_detail::write_workspace(doc, id, "Workspace", "W", 0, 0);
    doc.commit();
}

// A document with one workspace, a text category holding "c_one" and a voice channel "c_voice".
inline Document small_workspace() {
    Document doc;
    auto apply = [&](ChatAction::Variant action) { apply_chat_action(doc, ChatAction{std::move(action)}); };
    add_workspace(doc, "ws");
    apply(ChatAction::CreateCategory{"ws", "cat", "Text"});
    apply(ChatAction::CreateChannel{"ws", "cat", "c_one", "one", ChannelKind::Text});
    apply(ChatAction::CreateChannel{"ws", "", "c_voice", "Voice", ChannelKind::Voice});
    return doc;
}

inline ChatAction::SendMessage send(std::string channel, std::string id, std::string text = "hello",
                                    std::optional<std::string> parent = std::nullopt) {
    ChatAction::SendMessage message;
    message.channel = std::move(channel);
    message.id = std::move(id);
    message.author = "u_a";
    message.ts = 100;
    message.text = std::move(text);
    message.parent = std::move(parent);
    return message;
}

inline std::optional<automerge::ChangeHash> apply(Document& doc, ChatAction::Variant action) {
    return apply_chat_action(doc, ChatAction{std::move(action)});
}

// One random chat action of the long random runs on message `id`: a send (a thread reply now and
// then), an edit, a delete, a reaction added or removed, a pin, with `drafts` a draft edit, and a
// read mark. A sent message's id joins `ids`.
inline void apply_random_action(Document& doc, const char* channel, const std::string& id,
                                std::vector<std::string>& ids, int step, std::mt19937& random, bool drafts) {
    switch (random() % (drafts ? 9 : 8)) {
    case 0:
    case 1: {
        std::string fresh = "m_run" + std::to_string(step);
        std::optional<std::string> parent;
        if (random() % 3 == 0) parent = id;
        apply(doc, send(channel, fresh, "run", parent));
        ids.push_back(fresh);
        break;
    }
    case 2: apply(doc, ChatAction::EditMessage{channel, id, "edit " + std::to_string(step), step}); break;
    case 3: apply(doc, ChatAction::DeleteMessage{channel, id}); break;
    case 4: apply(doc, ChatAction::AddReaction{channel, id, random() % 2 ? "a" : "b", "u_me"}); break;
    case 5: apply(doc, ChatAction::RemoveReaction{channel, id, "a", "u_me"}); break;
    case 6: apply(doc, ChatAction::PinMessage{channel, id, random() % 2 == 0}); break;
    case 7:
        if (drafts) {
            set_draft(doc, channel, "draft " + std::to_string(step));
            break;
        }
        [[fallthrough]];
    case 8: apply(doc, ChatAction::MarkRead{channel, "u_me", static_cast<std::int64_t>(random() % 6)}); break;
    }
}

inline std::vector<std::string> ids_of(const std::vector<Message>& messages) {
    std::vector<std::string> ids;
    for (const Message& message : messages) ids.push_back(message.id);
    return ids;
}

inline size_t change_count(const Document& doc) { return doc.changes_info().size(); }

// The message map of a message (fails the test when missing).
inline ObjId message_map(const Document& doc, const std::string& channel, const std::string& id) {
    auto messages = get_map(doc, kRoot, "messages");
    auto list = messages ? get_list(doc, *messages, channel) : std::nullopt;
    if (list)
        for (const automerge::Value& item : doc.list_items(*list))
            if (item.is_object && get_string(doc, item.obj, "id") == id) return item.obj;
    throw std::runtime_error("no message " + id);
}

inline void expect_same(const ReadModelSnapshot& a, const ReadModelSnapshot& b) {
    EXPECT_EQ(a.seeded, b.seeded);
    EXPECT_EQ(a.workspaces, b.workspaces);
    EXPECT_EQ(a.categories, b.categories);
    EXPECT_EQ(a.channels, b.channels);
    EXPECT_EQ(a.people, b.people);
    EXPECT_EQ(a.messages, b.messages);
    EXPECT_EQ(a.calls, b.calls);
}

}
