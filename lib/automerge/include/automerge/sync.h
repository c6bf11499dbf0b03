// The Automerge sync protocol: two peers exchange messages until both hold the same changes.
//
//   automerge::SyncState state;                       // one per peer, per document
//   while (auto out = automerge::generate_sync_message(doc, state)) send(*out);
//   on_receive(bytes): automerge::receive_sync_message(doc, state, bytes); then generate again.
//
// Messages and the persisted state are byte-compatible with the `@automerge/automerge` package
// (generateSyncMessage / receiveSyncMessage / encodeSyncState / decodeSyncState). After a
// connection drops, keep `state.encode()` and start the next connection from `SyncState::decode`
// of it: only the shared heads survive, the rest of the exchange starts over.
#pragma once

#include <automerge/document.h>
#include <automerge/types.h>

#include <optional>
#include <set>
#include <span>
#include <vector>

namespace automerge {

// "I have everything after `last_sync`, summarised by this Bloom filter" (encoded filter bytes;
// empty when there is nothing after `last_sync`).
struct SyncHave {
    std::vector<ChangeHash> last_sync;
    Bytes bloom;

    bool operator==(const SyncHave&) const = default;
};

// Flags carried in a message's trailer.
struct SyncFlags {
    bool sync_reset = false;
    bool read_only = false;
    bool supports_sync_reset = false;

    bool operator==(const SyncFlags&) const = default;
};

struct SyncMessage {
    // V1 (0x42): every entry of `changes` is one change chunk. V2 (0x43): `changes` holds blobs
    // for load_incremental (concatenated change chunks or a whole document).
    enum class Version : uint8_t { V1, V2 };

    Version version = Version::V1;
    std::vector<ChangeHash> heads;
    std::vector<ChangeHash> need;
    std::vector<SyncHave> have;
    std::vector<Bytes> changes;
    // The trailer: absent in messages of old peers; present, it marks the sender as V2-capable.
    bool has_trailer = true;
    // Capability bytes below 0x80 as read (0x01 = V1, 0x02 = V2); written as {0x02}.
    Bytes capabilities{0x02};
    SyncFlags flags;

    Bytes encode() const;
    static Result<SyncMessage> decode(std::span<const uint8_t> bytes);
};

// What one side knows about the other during an exchange. Only `shared_heads` is persisted.
struct SyncState {
    std::vector<ChangeHash> shared_heads;
    std::vector<ChangeHash> last_sent_heads;
    std::optional<std::vector<ChangeHash>> their_heads;
    std::optional<std::vector<ChangeHash>> their_need;
    std::optional<std::vector<SyncHave>> their_have;
    std::set<ChangeHash> sent_hashes;
    bool in_flight = false;
    bool have_responded = false;
    bool peer_supports_v2 = false;
    SyncFlags their_flags;

    // 0x43 followed by the shared heads.
    Bytes encode() const;
    static Result<SyncState> decode(std::span<const uint8_t> bytes);
};

// The next message for the peer (as a struct, or encoded), or nothing when there is nothing to
// say: in sync, or waiting for the peer's answer.
std::optional<SyncMessage> next_sync_message(const Document& doc, SyncState& state);
std::optional<Bytes> generate_sync_message(const Document& doc, SyncState& state);

// Applies the changes a message carries and records what the peer has and needs. A message that
// does not decode, or whose changes do not load, is an error; an undecodable message changes
// neither the document nor the state.
Status receive_sync_message(Document& doc, SyncState& state, const SyncMessage& message);
Status receive_sync_message(Document& doc, SyncState& state, std::span<const uint8_t> message);

}  // namespace automerge
