#pragma once

// The Automerge sync exchange with one peer over one connection: what the server client and the
// peer-to-peer links share. Each new connection starts from the heads the previous one ended
// with in common (the state's persistent part), as the sync protocol prescribes after a loss.

#include <automerge/document.h>
#include <automerge/sync.h>

#include <optional>
#include <span>
#include <string>

namespace chat::sync {

class SyncLink {
public:
    // A connection (re)started: forget everything about the exchange but the shared heads.
    void restart();
    // Applies a received sync message. On error nothing changed and the exchange should restart
    // on a new connection. `changed` tells whether the document's heads moved.
    automerge::Status receive(automerge::Document& doc, std::span<const uint8_t> message, bool& changed);
    // The next message to send, if any.
    std::optional<automerge::Bytes> next(const automerge::Document& doc);
    // The peer last said it has exactly our heads.
    bool in_sync(const automerge::Document& doc) const;

    const automerge::SyncState& state() const { return m_state; }

private:
    automerge::SyncState m_state;
};

}  // namespace chat::sync
