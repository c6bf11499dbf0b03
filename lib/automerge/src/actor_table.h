// The actors a document knows, in the order it met them. Ops refer to actors by their index in
// this table; Lamport order compares actor bytes, which `rank` gives as a number.
#pragma once

#include <automerge/types.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace automerge::detail {

class ActorTable {
public:
    uint32_t intern(const ActorId& actor);
    std::optional<uint32_t> find(const ActorId& actor) const;
    const ActorId& at(uint32_t index) const { return m_actors[index]; }
    size_t size() const { return m_actors.size(); }
    // Position of the actor's bytes among all actors in ascending order.
    uint32_t rank(uint32_t index) const {
        if (m_ranks.size() != m_actors.size()) rank_all();
        return m_ranks[index];
    }

private:
    // The ranks are worked out when first asked for after actors were added: a document lists
    // its actors one by one, and ranking after each would take time quadratic in their number.
    void rank_all() const;

    std::vector<ActorId> m_actors;
    mutable std::vector<uint32_t> m_ranks;
    std::unordered_map<std::string, uint32_t> m_index;
};

// An op id within one document: Lamport counter and actor table index.
struct OpId {
    uint64_t counter = 0;
    uint32_t actor = 0;
    bool operator==(const OpId&) const = default;
};

// Consecutive counters of one actor go to consecutive slots (ops are mostly made and looked up in
// counter order, so this keeps lookups in cache); each actor starts at its own offset.
struct OpIdHash {
    size_t operator()(const OpId& id) const { return static_cast<size_t>(id.counter + id.actor * 0x9e3779b97f4a7c15ULL); }
};

// Lamport order: counter first, then actor bytes.
inline bool lamport_less(const ActorTable& actors, const OpId& a, const OpId& b) {
    if (a.counter != b.counter) return a.counter < b.counter;
    return actors.rank(a.actor) < actors.rank(b.actor);
}

}  // namespace automerge::detail
