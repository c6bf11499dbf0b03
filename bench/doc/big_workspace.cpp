/*
 * Builds the shared benchmark document in three steps: the starter seed, then the 50 channels
 * through CreateChannel actions, then every message written straight through append_message rather
 * than as an action. Messages are committed in batches of 1,000, and again at the end of each
 * channel. Their ids come from big_workspace_message_id, so the benchmarks can name any message
 * again.
 */
#include "big_workspace.h"

#include <cstdio>

#include "doc/apply_chat_action.h"
#include "doc/message_store.h"
#include "doc/seeds.h"

namespace {

constexpr int kMessages = 100000;
constexpr int kBigChannelMessages = 5000;

std::string channel_id(int i) {
    char id[8];
    std::snprintf(id, sizeof id, "c_%02d", i);
    return id;
}

}  // namespace

std::string big_workspace_message_id(int channel, int index) {
    return "m_" + std::to_string(channel) + "_" + std::to_string(index);
}

automerge::Document build_big_workspace() {
    automerge::Document doc;
    chat::seed_starter(doc, "u_me", "You", "YO");
    for (int c = 0; c < kBigWorkspaceChannels; ++c)
        chat::apply_chat_action(doc, chat::ChatAction{chat::ChatAction::CreateChannel{
                                         "ws_home", "cat_home_text", channel_id(c), "channel " + std::to_string(c),
                                         chat::ChannelKind::Text}});
    // Integer division drops the remainder: (100000 - 5000) / 49 = 1938 per channel, so the total
    // is 5000 + 49 * 1938 = 99,962 messages.
    const int per_small_channel = (kMessages - kBigChannelMessages) / (kBigWorkspaceChannels - 1);
    for (int c = 0; c < kBigWorkspaceChannels; ++c) {
        const int count = c == 0 ? kBigChannelMessages : per_small_channel;
        std::string root;
        for (int i = 0; i < count; ++i) {
            chat::MessageRecord record;
            record.author = "u_" + std::to_string(i % 7);
            record.ts = 1782464400 + i;
            record.text = "Message " + std::to_string(i) + " of the channel: a sentence or two of ordinary chat text.";
            if (i % 10 == 9 && !root.empty()) record.parent = root;
            if (i % 5 == 0)
                record.reactions = {{"\xF0\x9F\x91\x8D", {"u_1", "u_2"}}, {"\xF0\x9F\x8E\x89", {"u_3"}}};
            const std::string id = big_workspace_message_id(c, i);
            chat::append_message(doc, channel_id(c), id, record);
            if (!record.parent) root = id;
            if (i % 1000 == 999) doc.commit();
        }
        // Closes each channel's last partial batch: 1,938 messages become changes of 1,000 and
        // 938.
        doc.commit();
    }
    return doc;
}
