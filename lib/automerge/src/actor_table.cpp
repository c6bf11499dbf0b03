/*
 * Gives each actor a dense index in the order it is first seen and ranks actors by their bytes on
 * demand. intern and find look actors up through a hash map keyed by the raw actor bytes. rank_all
 * fills m_ranks, which the header's rank rebuilds once the table has grown.
 */
#include "actor_table.h"

#include <algorithm>
#include <numeric>

namespace automerge::detail {

static std::string key_of(const ActorId& actor) { return std::string(actor.bytes.begin(), actor.bytes.end()); }

uint32_t ActorTable::intern(const ActorId& actor) {
    auto key = key_of(actor);
    auto it = m_index.find(key);
    if (it != m_index.end()) return it->second;
    uint32_t index = static_cast<uint32_t>(m_actors.size());
    m_actors.push_back(actor);
    m_index.emplace(std::move(key), index);
    return index;
}

void ActorTable::rank_all() const {
    std::vector<uint32_t> order(m_actors.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return m_actors[a].bytes < m_actors[b].bytes; });
    m_ranks.assign(m_actors.size(), 0);
    // Inverts the sorted order: order[r] is the actor at position r, so its rank is r; e.g. actors
    // with bytes {b, a} get ranks {1, 0}.
    for (uint32_t r = 0; r < order.size(); ++r) m_ranks[order[r]] = r;
}

std::optional<uint32_t> ActorTable::find(const ActorId& actor) const {
    auto it = m_index.find(key_of(actor));
    if (it == m_index.end()) return std::nullopt;
    return it->second;
}

}  // namespace automerge::detail
