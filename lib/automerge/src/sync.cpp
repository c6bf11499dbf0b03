// The sync state machine: what to send a peer, and what a peer's message tells us.
#include "bloom_filter.h"
#include "sync_graph.h"

#include <automerge/sync.h>

#include <algorithm>
#include <unordered_set>

namespace automerge {

namespace {

using detail::BloomFilter;
using detail::ChangeHashKey;
using detail::SyncGraph;
using HashSet = std::unordered_set<ChangeHash, ChangeHashKey>;

SyncHave make_have(const SyncGraph& graph, const std::vector<ChangeHash>& last_sync) {
    std::vector<ChangeHash> hashes;
    for (size_t row : graph.rows_after(last_sync)) hashes.push_back(graph.hash(row));
    return SyncHave{last_sync, BloomFilter(hashes).encode()};
}

// Hashes of the changes the peer lacks: those after its last sync that its Bloom filters do not
// hold, everything that depends on them, and what it asked for by name. In causal order, the
// explicitly needed ones first.
std::vector<ChangeHash> changes_to_send(const Document& doc, const SyncGraph& graph,
                                        const std::vector<SyncHave>& have, const std::vector<ChangeHash>& need) {
    std::vector<ChangeHash> out;
    HashSet added;
    auto add = [&](const ChangeHash& hash) {
        if (added.insert(hash).second) out.push_back(hash);
    };
    if (have.empty()) {
        for (const ChangeHash& hash : need)
            if (doc.has_change(hash)) add(hash);
        return out;
    }

    std::vector<ChangeHash> last_sync;
    std::vector<BloomFilter> filters;
    for (const SyncHave& entry : have) {
        last_sync.insert(last_sync.end(), entry.last_sync.begin(), entry.last_sync.end());
        // A filter that does not decode holds nothing: the peer then gets everything after its
        // last sync, which is wasteful but correct.
        auto filter = BloomFilter::decode(entry.bloom);
        filters.push_back(filter ? std::move(*filter) : BloomFilter{});
    }
    std::sort(last_sync.begin(), last_sync.end());
    last_sync.erase(std::unique(last_sync.begin(), last_sync.end()), last_sync.end());

    const std::vector<size_t> rows = graph.rows_after(last_sync);
    std::unordered_map<ChangeHash, std::vector<ChangeHash>, ChangeHashKey> dependents;
    HashSet to_send;
    for (size_t row : rows) {
        const ChangeHash& hash = graph.hash(row);
        for (const ChangeHash& dep : graph.deps(row)) dependents[dep].push_back(hash);
        bool in_some_filter = std::any_of(filters.begin(), filters.end(),
                                          [&](const BloomFilter& f) { return f.contains(hash); });
        if (!in_some_filter) to_send.insert(hash);
    }
    std::vector<ChangeHash> stack(to_send.begin(), to_send.end());
    while (!stack.empty()) {
        ChangeHash hash = stack.back();
        stack.pop_back();
        auto found = dependents.find(hash);
        if (found == dependents.end()) continue;
        for (const ChangeHash& dependent : found->second)
            if (to_send.insert(dependent).second) stack.push_back(dependent);
    }

    for (const ChangeHash& hash : need)
        if (!to_send.count(hash) && graph.has(hash)) add(hash);
    for (size_t row : rows)
        if (to_send.count(graph.hash(row))) add(graph.hash(row));
    return out;
}

// Our new heads plus those old shared heads that are still heads.
std::vector<ChangeHash> advance_heads(const std::vector<ChangeHash>& old_heads, const std::vector<ChangeHash>& new_heads,
                                      const std::vector<ChangeHash>& old_shared) {
    HashSet old_set(old_heads.begin(), old_heads.end());
    HashSet new_set(new_heads.begin(), new_heads.end());
    std::vector<ChangeHash> advanced;
    for (const ChangeHash& head : new_heads)
        if (!old_set.count(head)) advanced.push_back(head);
    for (const ChangeHash& head : old_shared)
        if (new_set.count(head)) advanced.push_back(head);
    std::sort(advanced.begin(), advanced.end());
    advanced.erase(std::unique(advanced.begin(), advanced.end()), advanced.end());
    return advanced;
}

}  // namespace

std::optional<SyncMessage> next_sync_message(const Document& doc, SyncState& state) {
    const std::vector<ChangeHash> our_heads = doc.heads();
    const std::vector<ChangeHash> their_heads = state.their_heads.value_or(std::vector<ChangeHash>{});
    const std::vector<ChangeHash> our_need = doc.get_missing_deps(their_heads);
    const SyncGraph graph(doc);

    SyncMessage message;
    message.heads = our_heads;
    message.need = our_need;

    // The peer's last sync names changes we do not have (we lost data, or it confused us with
    // someone else): ask it to start over from nothing.
    if (state.their_have && !state.their_have->empty()) {
        const SyncHave& first = state.their_have->front();
        bool all_known = std::all_of(first.last_sync.begin(), first.last_sync.end(),
                                     [&](const ChangeHash& hash) { return graph.has(hash); });
        if (!all_known) {
            message.need.clear();
            message.have = {SyncHave{}};
            return message;
        }
    }

    HashSet their_heads_set(their_heads.begin(), their_heads.end());
    bool need_only_their_heads = std::all_of(our_need.begin(), our_need.end(),
                                             [&](const ChangeHash& hash) { return their_heads_set.count(hash); });
    if (need_only_their_heads) message.have.push_back(make_have(graph, state.shared_heads));

    std::vector<ChangeHash> to_send;
    if (state.their_have && state.their_need && !state.their_flags.read_only)
        to_send = changes_to_send(doc, graph, *state.their_have, *state.their_need);

    const bool heads_unchanged = state.last_sent_heads == our_heads;
    const bool heads_equal = state.their_heads && *state.their_heads == our_heads;
    if (heads_unchanged && state.have_responded) {
        if (heads_equal && to_send.empty()) return std::nullopt;
        if (state.in_flight) return std::nullopt;
    }

    std::erase_if(to_send, [&](const ChangeHash& hash) { return state.sent_hashes.count(hash) != 0; });
    state.have_responded = true;
    state.last_sent_heads = our_heads;
    state.sent_hashes.insert(to_send.begin(), to_send.end());
    state.in_flight = true;

    if (state.peer_supports_v2) {
        message.version = SyncMessage::Version::V2;
        Bytes blob;
        for (const ChangeHash& hash : to_send) {
            auto chunk = doc.get_change_by_hash(hash);
            blob.insert(blob.end(), chunk->begin(), chunk->end());
        }
        if (!blob.empty()) message.changes.push_back(std::move(blob));
    } else {
        for (const ChangeHash& hash : to_send) message.changes.push_back(*doc.get_change_by_hash(hash));
    }
    return message;
}

std::optional<Bytes> generate_sync_message(const Document& doc, SyncState& state) {
    auto message = next_sync_message(doc, state);
    if (!message) return std::nullopt;
    return message->encode();
}

Status receive_sync_message(Document& doc, SyncState& state, const SyncMessage& message) {
    state.in_flight = false;
    const std::vector<ChangeHash> before_heads = doc.heads();

    if (message.has_trailer) {
        state.peer_supports_v2 = true;
        state.their_flags = message.flags;
    }

    if (!message.changes.empty()) {
        // The message is one input, with one budget for all it carries: its entries go in
        // together, stopping at the first that fails as one by one.
        Status status;
        if (message.version == SyncMessage::Version::V2) {
            Bytes chunks;
            for (const Bytes& entry : message.changes) chunks.insert(chunks.end(), entry.begin(), entry.end());
            status = doc.load_incremental(chunks);
        } else {
            status = doc.apply_changes(message.changes);
        }
        if (!status) return status;
        state.shared_heads = advance_heads(before_heads, doc.heads(), state.shared_heads);
    }

    // Sent changes the peer now reports having need no longer be remembered.
    if (!state.sent_hashes.empty()) {
        const SyncGraph graph(doc);
        std::vector<bool> theirs = graph.ancestors(message.heads);
        for (size_t row = 0; row < graph.size(); ++row)
            if (theirs[row]) state.sent_hashes.erase(graph.hash(row));
    }

    if (message.changes.empty() && message.heads == before_heads) state.last_sent_heads = message.heads;

    std::vector<ChangeHash> known_heads;
    for (const ChangeHash& head : message.heads)
        if (doc.has_change(head)) known_heads.push_back(head);
    if (known_heads.size() == message.heads.size()) {
        state.shared_heads = message.heads;
        // A peer with no heads has lost its data (or is new): everything goes again.
        if (message.heads.empty()) {
            state.last_sent_heads.clear();
            state.sent_hashes.clear();
        }
    } else {
        known_heads.insert(known_heads.end(), state.shared_heads.begin(), state.shared_heads.end());
        std::sort(known_heads.begin(), known_heads.end());
        known_heads.erase(std::unique(known_heads.begin(), known_heads.end()), known_heads.end());
        state.shared_heads = std::move(known_heads);
    }

    state.their_have = message.have;
    state.their_heads = message.heads;
    state.their_need = message.need;
    return {};
}

Status receive_sync_message(Document& doc, SyncState& state, std::span<const uint8_t> bytes) {
    auto message = SyncMessage::decode(bytes);
    if (!message) return message.error();
    return receive_sync_message(doc, state, *message);
}

}  // namespace automerge
