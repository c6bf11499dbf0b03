/*
 * Keeps the set of endpoints allowed to send us media, with the sender name each may use, behind
 * one mutex. Network threads read it while the UI thread replaces it, and allow_any overrides both
 * checks.
 */
#include "call/media_allow_list.h"

namespace chat {

void MediaAllowList::set(std::vector<AllowedPeer> peers) {
    std::map<std::string, std::optional<std::string>> next;
    // A repeated endpoint id keeps the last peer's user id; the map is built before locking, so
    // readers wait only for the swap.
    for (auto& peer : peers) next[std::move(peer.endpoint_id)] = std::move(peer.user_id);
    std::lock_guard lock(m_mutex);
    m_peers = std::move(next);
}

void MediaAllowList::allow_any(bool any) {
    std::lock_guard lock(m_mutex);
    m_any = any;
}

bool MediaAllowList::allows_endpoint(const std::string& endpoint_id) const {
    std::lock_guard lock(m_mutex);
    return m_any || m_peers.count(endpoint_id) > 0;
}

bool MediaAllowList::allows_frame(const std::string& endpoint_id, const std::string& sender) const {
    std::lock_guard lock(m_mutex);
    if (m_any) return true;
    auto it = m_peers.find(endpoint_id);
    if (it == m_peers.end()) return false;
    // An endpoint listed without a user id accepts any sender name.
    return !it->second || *it->second == sender;
}

}  // namespace chat
