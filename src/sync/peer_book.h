#pragma once

// What a store remembers for peer-to-peer sync, kept in its metadata: its sync identity, its
// endpoint's key seed and ports (so its ticket outlives a restart), the peers it has synced with
// (their identity and last known ticket), the secrets of invites it has handed out, and an invite
// it is still joining through. Secrets stay in the metadata file (mode 0600) and are never logged.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "orvo_ui/persist.h"
#include "sync/sync_identity.h"

namespace chat::sync {

struct KnownPeer {
    std::string id;      // the peer's sync identity
    std::string ticket;  // where it was last reached (empty when never known)

    bool operator==(const KnownPeer&) const = default;
};

struct PendingJoin {
    std::string ticket;
    Key32 secret{};
};

struct PeerBook {
    SyncIdentity identity;
    Key32 endpoint_key{};
    std::map<std::string, uint16_t> endpoint_ports;  // by bind address
    std::vector<KnownPeer> peers;
    std::vector<Key32> invite_secrets;
    std::optional<PendingJoin> joining;

    const KnownPeer* find(const std::string& id) const;
    // Adds the peer or updates its ticket; false when nothing changed.
    bool remember(const std::string& id, const std::string& ticket);
};

// The book of `store` (an identity and an endpoint key are made and saved the first time).
orvo_base::Result<PeerBook> load_peer_book(orvo_ui::persist::Store& store);
orvo_base::Status save_peer_book(orvo_ui::persist::Store& store, const PeerBook& book);

// At most this many invite secrets are kept (the oldest go first).
inline constexpr size_t kMaxInviteSecrets = 32;

}  // namespace chat::sync
