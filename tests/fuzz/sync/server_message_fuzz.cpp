// A frame from a sync server through the client's decode path: the envelope (decoding it from a
// copy and in place must agree) and, for sync messages, the Automerge sync message received into
// a small document, which must keep its own history. The corpus holds messages that declare
// millions of changes in a few bytes and columns that inflate far beyond their size.
#include <automerge/document.h>
#include <automerge/sync.h>

#include <cstdint>
#include <span>

#include "sync/repo_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> frame(data, size);
    auto copied = chat::sync::decode_repo_message(frame);
    auto in_place = chat::sync::decode_repo_message(chat::sync::Bytes(frame.begin(), frame.end()));
    if (copied.is_ok() != in_place.is_ok()) __builtin_trap();
    if (!in_place) {
        if (copied.error() != in_place.error()) __builtin_trap();
        return 0;
    }
    if (!(copied.value() == in_place.value())) __builtin_trap();
    const chat::sync::RepoMessage& message = in_place.value();
    if (message.type != "sync" && message.type != "request") return 0;

    automerge::Document doc(automerge::ActorId{automerge::Bytes(16, 0x5a)});
    (void)doc.put(automerge::kRoot, "k", automerge::Scalar::int64(1));
    auto head = doc.commit(std::nullopt, 0);
    automerge::SyncState state;
    (void)automerge::receive_sync_message(doc, state, message.data);
    (void)automerge::generate_sync_message(doc, state);
    if (!doc.has_change(*head)) __builtin_trap();
    return 0;
}
