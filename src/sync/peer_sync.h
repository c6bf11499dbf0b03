#pragma once

// Direct document sync with other orvo-chat stores over lib/p2p (protocol "orvo-chat-sync/0").
//
// Each connection starts with a handshake on one unidirectional stream each way. The dialer
// sends its sync identity, the document id and its current ticket, signed together with both
// endpoint ids of this very QUIC session; a peer not yet known adds an HMAC of the invite secret
// over the same bytes. The listener answers only a peer it knows or one that proves the secret,
// signing the same session in return; anyone else is closed with "refused" and gets nothing.
// After that, frames carry Automerge sync messages. Peers are remembered (identity and last
// ticket, in the store's metadata); known peers without a link are dialled again with backoff.
// The endpoint keeps its key and ports across restarts (seed and ports in the metadata), so
// remembered tickets stay valid and peers find each other even after all of them restarted.
//
//   auto sync = PeerSync::start(store, runtime, {.document_id = id});
//   each frame: (*sync)->poll(store.document());

#include <automerge/document.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <p2p/endpoint.h>

#include "orvo_ui/persist.h"
#include "sync/invite.h"

namespace p2p {
class Runtime;
}

namespace chat::sync {

inline constexpr const char* kPeerSyncProtocol = "orvo-chat-sync/0";

struct PeerSyncOptions {
    std::string document_id;
    p2p::EndpointConfig endpoint;
    std::chrono::milliseconds redial_min{500};
    std::chrono::milliseconds redial_max{30000};
    // Runs on a transport thread whenever something arrived for `poll`.
    std::function<void()> wake;
};

struct PeerLinkStatus {
    std::string peer_id;
    bool in_sync = false;
};

class PeerSync {
public:
    // Loads the peer book from `store` (which must outlive this), binds an endpoint, accepts
    // proven peers and starts dialling the remembered ones.
    static orvo_base::Result<std::unique_ptr<PeerSync>> start(orvo_ui::persist::Store& store, p2p::Runtime& runtime,
                                                            PeerSyncOptions options);
    ~PeerSync();
    PeerSync(const PeerSync&) = delete;
    PeerSync& operator=(const PeerSync&) = delete;

    // A new invite to this document through this endpoint; its secret is remembered in the store.
    orvo_base::Result<std::string> create_invite();
    // Joins through `invite` (kept in the store until the inviter has accepted us).
    orvo_base::Status join(const Invite& invite);

    // Applies what arrived, sends what is due, dials peers whose time has come. True when `doc`
    // changed. Call it regularly (each frame, or at least every few hundred milliseconds).
    bool poll(automerge::Document& doc);

    std::vector<PeerLinkStatus> links() const;
    // At least one link, and every link in sync.
    bool in_sync() const;
    // Dial attempts that failed or ended, and incoming peers refused (bad or missing proof).
    size_t failed_dials() const;
    size_t refused_peers() const;
    // Our current endpoint ticket.
    std::string ticket() const;

    struct Impl;

private:
    explicit PeerSync(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace chat::sync
