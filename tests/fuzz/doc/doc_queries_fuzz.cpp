// Any Automerge document handed to the workspace document's readers and writers: every query
// reads it (odd shapes, older agent work forms, stored JSON texts that do not parse), the path
// upgrade and a few chat actions write to it, and nothing crashes. The message id index must
// agree with a scan of the same document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "doc/apply_chat_action.h"
#include "doc/document_access.h"
#include "doc/message_id_index.h"
#include "doc/message_store.h"
#include "doc/migrate_demo_paths.h"
#include "doc/read_model.h"
#include "doc/read_model_cache.h"

namespace {

// Calls every chat reader on doc, using "u_me" as the reader for unread counts. For every message
// found under root "messages", it aborts if message_exists disagrees with
// MessageIdIndex::contains_by_scan.
void read_everything(const automerge::Document& doc) {
    chat::list_workspaces(doc);
    chat::list_categories(doc);
    chat::list_people(doc);
    chat::is_seeded(doc);
    for (const chat::Channel& channel : chat::list_channels(doc)) chat::unread_count(doc, channel.id, "u_me");
    if (auto messages = chat::get_map(doc, automerge::kRoot, "messages"))
        for (const std::string& channel : doc.keys(*messages))
            for (const chat::Message& message : chat::read_messages(doc, channel))
                if (chat::message_exists(doc, message.id) != chat::MessageIdIndex::contains_by_scan(doc, message.id))
                    std::abort();
    // Voice and draft readers run only when those root maps exist, once per key.
    if (auto voice = chat::get_map(doc, automerge::kRoot, "voice"))
        for (const std::string& channel : doc.keys(*voice)) chat::voice_participants(doc, channel);
    if (auto drafts = chat::get_map(doc, automerge::kRoot, "drafts"))
        for (const std::string& key : doc.keys(*drafts)) chat::draft_text(doc, key);
}

}

// The max_ops limit bounds decoding work. Input that fails to load ends the run at once.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    automerge::LoadOptions options;
    options.max_ops = 50000;
    auto loaded = automerge::Document::load(std::span<const uint8_t>(data, size), options);
    if (!loaded) return 0;
    automerge::Document& doc = *loaded;
    read_everything(doc);

    // The path upgrade writes first, and the commit closes its change before the chat actions add
    // theirs.
    chat::migrate_demo_paths(doc);
    doc.commit();
    const auto channels = chat::list_channels(doc);
    // Every action needs a channel, so with none only the second read pass runs.
    if (!channels.empty()) {
        const std::string& channel = channels.front().id;
        // Messages are read before the send, so the front message comes from the input.
        const auto messages = chat::read_messages(doc, channel);
        using chat::ChatAction;
        chat::apply_chat_action(doc, ChatAction{ChatAction::SendMessage{channel, "m_fuzz", "u_me", 1, "hi", std::nullopt,
                                                                        std::nullopt, {}, std::nullopt}});
        if (!messages.empty()) {
            const std::string& id = messages.front().id;
            // The new work is Taken with one Applied step. Any trace already on the message is
            // appended after that step, so older steps follow the new one.
            chat::AgentWork work{{chat::AgentWorkState::Taken{}}, 1, std::nullopt,
                                 {chat::AgentStep{"s", 1, "r", "l", {chat::AgentStepOutcome::Applied{}}}}};
            if (messages.front().work) work.trace.insert(work.trace.end(), messages.front().work->trace.begin(),
                                                         messages.front().work->trace.end());
            chat::apply_chat_action(doc, ChatAction{ChatAction::SetAgentWork{channel, id, work, "say"}});
            chat::apply_chat_action(doc, ChatAction{ChatAction::EditMessage{channel, id, "edited", 2}});
            chat::apply_chat_action(doc, ChatAction{ChatAction::AddReaction{channel, id, "+1", "u_me"}});
        }
        // The front channel is reordered and then its category is deleted, whatever category id
        // the input stored.
        chat::apply_chat_action(doc, ChatAction{ChatAction::ReorderChannel{channel, true}});
        chat::apply_chat_action(doc, ChatAction{ChatAction::DeleteCategory{channels.front().category_id}});
    }
    // A second pass checks that the readers and the id index still agree after the writes.
    read_everything(doc);
    return 0;
}
