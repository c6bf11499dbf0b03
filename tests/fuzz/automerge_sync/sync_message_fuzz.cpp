// Sync messages and persisted sync states from a peer: decoding must fail cleanly or give a
// value that re-encodes and that a document can receive without harm; and any bytes as the
// document or changes a message carries.
#include <automerge/sync.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

// A small document receives the message and answers; its own history must stay intact.
void receive(const automerge::SyncMessage& message) {
    automerge::Document doc(automerge::ActorId{automerge::Bytes(16, 0x5a)});
    (void)doc.put(automerge::kRoot, "k", automerge::Scalar::int64(1));
    auto head = doc.commit(std::nullopt, 0);
    automerge::SyncState state;
    (void)automerge::receive_sync_message(doc, state, message);
    (void)automerge::generate_sync_message(doc, state);
    if (!doc.has_change(*head)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> input(data, size);

    // The input as what a message carries: a document or changes (V2), or one change (V1).
    for (auto version : {automerge::SyncMessage::Version::V2, automerge::SyncMessage::Version::V1}) {
        automerge::SyncMessage carrier;
        carrier.version = version;
        carrier.changes.emplace_back(input.begin(), input.end());
        receive(carrier);
    }

    if (auto state = automerge::SyncState::decode(input); state.ok()) {
        auto again = automerge::SyncState::decode(state->encode());
        if (!again.ok() || again->shared_heads.size() != state->shared_heads.size()) __builtin_trap();
    }

    auto message = automerge::SyncMessage::decode(input);
    if (!message.ok()) return 0;
    auto again = automerge::SyncMessage::decode(message->encode());
    if (!again.ok() || again->heads.size() != message->heads.size() || again->changes != message->changes)
        __builtin_trap();

    receive(*message);
    return 0;
}
