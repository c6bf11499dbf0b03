// The workspace document on a large workspace: 100,000 messages over 50 channels (one of them
// holding 5,000), every fifth message with reactions, every tenth a reply in a thread.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <string>

#include "doc/apply_chat_action.h"
#include "doc/document_writes.h"
#include "doc/message_id_index.h"
#include "doc/message_store.h"
#include "doc/read_model.h"
#include "doc/read_model_cache.h"
#include "doc/seeds.h"
#include "big_workspace.h"

namespace {

using automerge::Document;

constexpr int kChannels = kBigWorkspaceChannels;
const std::string kBigChannel = "c_00";

std::string message_id(int channel, int index) { return big_workspace_message_id(channel, index); }

Document& workspace() {
    static Document doc = build_big_workspace();
    return doc;
}

void BM_ReadMessagesOfTheBigChannel(benchmark::State& state) {
    const Document& doc = workspace();
    for (auto _ : state) benchmark::DoNotOptimize(chat::read_messages(doc, kBigChannel));
    state.counters["messages"] = static_cast<double>(chat::read_messages(doc, kBigChannel).size());
}
BENCHMARK(BM_ReadMessagesOfTheBigChannel)->Unit(benchmark::kMillisecond);

void BM_RefreshUnchangedDocument(benchmark::State& state) {
    const Document& doc = workspace();
    chat::ReadModelCache cache;
    const chat::ReadModelRequest request{"u_me", kBigChannel};
    cache.refresh(doc, request);
    for (auto _ : state) benchmark::DoNotOptimize(cache.refresh(doc, request));
}
BENCHMARK(BM_RefreshUnchangedDocument)->Unit(benchmark::kMicrosecond);

// What the refresh costs on a frame after a change it cannot follow (a merge: the whole read
// model read afresh).
void BM_RefreshChangedDocument(benchmark::State& state) {
    const Document& doc = workspace();
    chat::ReadModelCache cache;
    const chat::ReadModelRequest request{"u_me", kBigChannel};
    for (auto _ : state) {
        cache.invalidate();
        benchmark::DoNotOptimize(cache.refresh(doc, request));
    }
}
BENCHMARK(BM_RefreshChangedDocument)->Unit(benchmark::kMillisecond);

// The refresh on the frame after one local change of each kind, with the big channel selected
// (the change itself is not timed). The results equal a fresh read; only what the change can
// have altered is read again.
// Returns how the last refresh went.
template <class Change>
chat::RefreshKind refresh_after(benchmark::State& state, Change change) {
    Document& doc = workspace();
    chat::ReadModelCache cache;
    const chat::ReadModelRequest request{"u_me", kBigChannel};
    cache.refresh(doc, request);
    static int i = 0;  // ids stay new across repetitions
    for (auto _ : state) {
        state.PauseTiming();
        change(doc, i++);
        state.ResumeTiming();
        benchmark::DoNotOptimize(cache.refresh(doc, request));
    }
    return cache.last_refresh_kind();
}

// The refresh on the frame after one message from another peer was merged in (into the big,
// selected channel with argument 0, into another channel with 1). Only what the merged ops
// touched is read again. The peer's write and the merge are not timed.
void BM_RefreshAfterMergingOneRemoteMessage(benchmark::State& state) {
    Document peer = workspace().fork();
    const std::string channel = state.range(0) == 0 ? kBigChannel : "c_07";
    chat::RefreshKind last = refresh_after(state, [&](Document& doc, int i) {
        const std::vector<automerge::ChangeHash> before = peer.heads();
        chat::MessageRecord record;
        record.author = "u_peer";
        record.ts = 1782480000;
        record.text = "A message from another peer, merged in.";
        // Written as another process would: this one's journal never sees it.
        chat::append_message(peer, channel, "m_peer_" + std::to_string(i), record);
        peer.commit();
        if (!doc.apply_changes(peer.get_changes(before))) state.SkipWithError("merge failed");
    });
    state.counters["targeted"] = last == chat::RefreshKind::Targeted ? 1 : 0;
}
BENCHMARK(BM_RefreshAfterMergingOneRemoteMessage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

chat::ChatAction::SendMessage big_channel_send(std::string id, std::optional<std::string> parent = std::nullopt) {
    chat::ChatAction::SendMessage send;
    send.channel = kBigChannel;
    send.id = std::move(id);
    send.author = "u_me";
    send.ts = 1782480000;
    send.text = "A message sent while the window shows the big channel.";
    send.parent = std::move(parent);
    return send;
}

void BM_RefreshAfterSend(benchmark::State& state) {
    refresh_after(state, [](Document& doc, int i) {
        chat::apply_chat_action(doc, chat::ChatAction{big_channel_send("m_refresh_send_" + std::to_string(i))});
    });
}
BENCHMARK(BM_RefreshAfterSend)->Unit(benchmark::kMicrosecond);

void BM_RefreshAfterReply(benchmark::State& state) {
    refresh_after(state, [](Document& doc, int i) {
        chat::apply_chat_action(
            doc, chat::ChatAction{big_channel_send("m_refresh_reply_" + std::to_string(i), message_id(0, 4990))});
    });
}
BENCHMARK(BM_RefreshAfterReply)->Unit(benchmark::kMicrosecond);

void BM_RefreshAfterReaction(benchmark::State& state) {
    // Added and taken back in turn, so the message keeps its size.
    refresh_after(state, [](Document& doc, int i) {
        const std::string emoji = "\xF0\x9F\x8E\x89";
        if (i % 2 == 0)
            chat::apply_chat_action(
                doc, chat::ChatAction{chat::ChatAction::AddReaction{kBigChannel, message_id(0, 2500), emoji, "u_me"}});
        else
            chat::apply_chat_action(doc, chat::ChatAction{chat::ChatAction::RemoveReaction{
                                             kBigChannel, message_id(0, 2500), emoji, "u_me"}});
    });
}
BENCHMARK(BM_RefreshAfterReaction)->Unit(benchmark::kMicrosecond);

void BM_RefreshAfterDraftKeystroke(benchmark::State& state) {
    std::string draft;
    refresh_after(state, [&](Document& doc, int) {
        draft += 'x';
        if (draft.size() > 200) draft = "x";
        chat::set_draft(doc, kBigChannel, draft);
    });
}
BENCHMARK(BM_RefreshAfterDraftKeystroke)->Unit(benchmark::kMicrosecond);

// A send right after draft keystrokes (each one a change of its own): the message id index
// follows the drafts instead of being built again.
void BM_SendAfterDraftKeystrokes(benchmark::State& state) {
    Document& doc = workspace();
    chat::message_exists(doc, "m_warm");
    static int i = 0;  // ids stay new across repetitions
    for (auto _ : state) {
        state.PauseTiming();
        chat::set_draft(doc, kBigChannel, "typed " + std::to_string(i));
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            chat::apply_chat_action(doc, chat::ChatAction{big_channel_send("m_after_draft_" + std::to_string(i++))}));
    }
}
BENCHMARK(BM_SendAfterDraftKeystrokes)->Unit(benchmark::kMicrosecond);

void BM_MessageExistsThroughTheIndex(benchmark::State& state) {
    const Document& doc = workspace();
    chat::message_exists(doc, "m_warm");
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(chat::message_exists(doc, message_id(i++ % kChannels, 1234)));
}
BENCHMARK(BM_MessageExistsThroughTheIndex)->Unit(benchmark::kMicrosecond);

void BM_MessageExistsByScan(benchmark::State& state) {
    const Document& doc = workspace();
    for (auto _ : state) benchmark::DoNotOptimize(chat::MessageIdIndex::contains_by_scan(doc, "m_absent"));
}
BENCHMARK(BM_MessageExistsByScan)->Unit(benchmark::kMillisecond);

// Building the index after foreign changes (a merge): one scan.
void BM_MessageIdIndexRebuild(benchmark::State& state) {
    const Document& doc = workspace();
    for (auto _ : state) {
        chat::MessageIdIndex::clear();
        benchmark::DoNotOptimize(chat::message_exists(doc, "m_absent"));
    }
}
BENCHMARK(BM_MessageIdIndexRebuild)->Unit(benchmark::kMillisecond);

// One SendMessage per iteration into the big channel, as a reply to `parent` when given.
void send_messages(benchmark::State& state, const char* id_prefix, const char* text,
                   std::optional<std::string> parent) {
    Document& doc = workspace();
    chat::message_exists(doc, "m_warm");
    static int i = 0;  // ids stay new across repetitions
    for (auto _ : state) {
        chat::ChatAction::SendMessage send;
        send.channel = kBigChannel;
        send.id = id_prefix + std::to_string(i++);
        send.author = "u_me";
        send.ts = 1782480000;
        send.text = text;
        send.parent = parent;
        benchmark::DoNotOptimize(chat::apply_chat_action(doc, chat::ChatAction{std::move(send)}));
    }
}

void BM_SendMessageApplyAndCommit(benchmark::State& state) {
    send_messages(state, "m_bench_", "A new message typed into the big channel.", std::nullopt);
}
BENCHMARK(BM_SendMessageApplyAndCommit)->Unit(benchmark::kMicrosecond);

void BM_SendReplyApplyAndCommit(benchmark::State& state) {
    send_messages(state, "m_reply_", "A reply in a thread of the big channel.", message_id(0, 4990));
}
BENCHMARK(BM_SendReplyApplyAndCommit)->Unit(benchmark::kMicrosecond);

}
