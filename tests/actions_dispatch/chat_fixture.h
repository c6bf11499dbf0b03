/*
 * Builds small chat documents by mixing ChatFixture into a gtest fixture. Workspaces and people
 * are written with the seed writers and committed at once. Channels, categories and messages go
 * through apply_chat_action as ChatAction values, so those records are shaped the way the actions
 * write them.
 */
#pragma once

// A small workspace document built through the document's own writers, for the resource,
// dispatch and catalog tests.

#include <automerge/document.h>

#include <string>

#include "doc/apply_chat_action.h"
#include "doc/document_commit.h"
#include "doc/seeds.h"
#include "records/chat_action.h"

namespace chat_test {

// User id the tests pass as the acting user when resolving resources and authoring messages.
inline constexpr const char* kMe = "u_me";

struct ChatFixture {
    automerge::Document doc;

    void workspace(const std::string& id, const std::string& name, int order) {
        chat::seed_detail::write_workspace(doc, id, name, "W", 0, order);
        // Committing after each seed leaves no pending ops, which tests that check pending_ops
        // rely on.
        chat::commit_change(doc);
    }
    void person(const std::string& id, const std::string& name) {
        chat::seed_detail::write_person(doc, id, name, "XX", 0, "online");
        chat::commit_change(doc);
    }
    void apply(chat::ChatAction::Variant action) { chat::apply_chat_action(doc, chat::ChatAction{std::move(action)}); }
    void text_channel(const std::string& ws, const std::string& id, const std::string& name,
                      const std::string& category = "") {
        apply(chat::ChatAction::CreateChannel{ws, category, id, name, chat::ChannelKind::Text});
    }
    void voice_channel(const std::string& ws, const std::string& id, const std::string& name) {
        apply(chat::ChatAction::CreateChannel{ws, "", id, name, chat::ChannelKind::Voice});
    }
    void category(const std::string& ws, const std::string& id, const std::string& name) {
        apply(chat::ChatAction::CreateCategory{ws, id, name});
    }
    void message(const std::string& channel, const std::string& id, const std::string& author, const std::string& text) {
        chat::ChatAction::SendMessage send;
        send.channel = channel;
        send.id = id;
        send.author = author;
        // A fixed timestamp keeps seeded messages deterministic; a post resolved later is expected
        // to carry a later time.
        send.ts = 1700000000;
        send.text = text;
        apply(std::move(send));
    }
};

}  // namespace chat_test
