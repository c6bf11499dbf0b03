#include "sync/sync_link.h"

namespace chat::sync {

void SyncLink::restart() {
    auto kept = automerge::SyncState::decode(m_state.encode());
    m_state = kept ? std::move(kept.value()) : automerge::SyncState{};
}

automerge::Status SyncLink::receive(automerge::Document& doc, std::span<const uint8_t> message, bool& changed) {
    auto before = doc.heads();
    automerge::Status status = automerge::receive_sync_message(doc, m_state, message);
    changed = doc.heads() != before;
    return status;
}

std::optional<automerge::Bytes> SyncLink::next(const automerge::Document& doc) {
    return automerge::generate_sync_message(doc, m_state);
}

bool SyncLink::in_sync(const automerge::Document& doc) const {
    // Equal heads mean equal histories. (The side that sent the last acknowledgement stays
    // "in flight" for good, so that flag says nothing here.)
    return m_state.their_heads && *m_state.their_heads == doc.heads();
}

}  // namespace chat::sync
