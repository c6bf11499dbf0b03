/*
 * Keeps a PeerBook in a store's metadata, one value per key: JSON for lists and maps, hex for
 * keys. load_peer_book first makes sure an identity and an endpoint key exist, creating and saving
 * each one that is missing or does not read. It then reads peers, invite secrets, ports and a
 * pending join, skipping what does not parse. save_peer_book writes all of these back except the
 * identity and the endpoint key. find and remember search the peer list by id.
 */
#include "sync/peer_book.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace chat::sync {

namespace {

constexpr const char* kIdentityKey = "sync.identity";
constexpr const char* kPeersKey = "sync.peers";
constexpr const char* kInvitesKey = "sync.invites";
constexpr const char* kJoiningKey = "sync.joining";
constexpr const char* kEndpointKeyKey = "sync.endpoint.key";
constexpr const char* kEndpointPortsKey = "sync.endpoint.ports";

// Only a JSON string of hex that decodes to exactly 32 bytes gives a key.
std::optional<Key32> key_from_hex(const nlohmann::json& value) {
    if (!value.is_string()) return std::nullopt;
    auto bytes = from_hex(value.get_ref<const std::string&>());
    if (!bytes || bytes->size() != 32) return std::nullopt;
    Key32 key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

}  // namespace

const KnownPeer* PeerBook::find(const std::string& id) const {
    for (const KnownPeer& peer : peers)
        if (peer.id == id) return &peer;
    return nullptr;
}

// An empty ticket never replaces a known one, but a new peer is added even when its ticket is
// empty.
bool PeerBook::remember(const std::string& id, const std::string& ticket) {
    for (KnownPeer& peer : peers) {
        if (peer.id != id) continue;
        if (ticket.empty() || peer.ticket == ticket) return false;
        peer.ticket = ticket;
        return true;
    }
    peers.push_back({id, ticket});
    return true;
}

orvo_base::Result<PeerBook> load_peer_book(orvo_ui::persist::Store& store) {
    using R = orvo_base::Result<PeerBook>;
    PeerBook book;
    std::optional<SyncIdentity> identity;
    // A stored identity that does not read is replaced like a missing one, so the store then gets
    // a new identity.
    if (auto text = store.metadata(kIdentityKey)) identity = SyncIdentity::from_secret_hex(*text);
    if (!identity) {
        identity = SyncIdentity::generate();
        if (auto st = store.set_metadata(kIdentityKey, identity->secret_hex()); !st) return R::failure(st.error());
    }
    book.identity = std::move(*identity);
    std::optional<Key32> endpoint_key;
    // The stored text is wrapped as a JSON string so key_from_hex applies the same check as for
    // invite secrets.
    if (auto text = store.metadata(kEndpointKeyKey)) endpoint_key = key_from_hex(nlohmann::json(*text));
    if (!endpoint_key) {
        endpoint_key = random_key32();
        if (auto st = store.set_metadata(kEndpointKeyKey, to_hex(*endpoint_key)); !st) return R::failure(st.error());
    }
    book.endpoint_key = *endpoint_key;

    // Entries that do not read are skipped (and said so): the rest of the book stays usable.
    auto parse = [](const std::optional<std::string>& text) {
        // A missing key reads as an empty array. Text that does not parse gives a non-array value,
        // and that section is skipped.
        return text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json::array();
    };
    auto peers = parse(store.metadata(kPeersKey));
    if (peers.is_array()) {
        for (const auto& entry : peers) {
            if (entry.is_object() && entry.contains("id") && entry["id"].is_string() && entry.contains("ticket") &&
                entry["ticket"].is_string())
                book.peers.push_back({entry["id"].get<std::string>(), entry["ticket"].get<std::string>()});
            else
                std::fprintf(stderr, "sync: skipped a damaged known-peer entry of %s\n", store.directory().c_str());
        }
    }
    auto invites = parse(store.metadata(kInvitesKey));
    if (invites.is_array())
        for (const auto& entry : invites)
            if (auto key = key_from_hex(entry)) book.invite_secrets.push_back(*key);
    auto ports = parse(store.metadata(kEndpointPortsKey));
    if (ports.is_object())
        for (const auto& [address, port] : ports.items())
            if (port.is_number_unsigned() && port.get<uint64_t>() > 0 && port.get<uint64_t>() <= 65535)
                book.endpoint_ports[address] = static_cast<uint16_t>(port.get<uint64_t>());
    if (auto text = store.metadata(kJoiningKey)) {
        auto joining = nlohmann::json::parse(*text, nullptr, false);
        if (joining.is_object() && joining.contains("ticket") && joining["ticket"].is_string() && joining.contains("secret")) {
            if (auto key = key_from_hex(joining["secret"])) book.joining = PendingJoin{joining["ticket"].get<std::string>(), *key};
        }
    }
    return R(std::move(book));
}

orvo_base::Status save_peer_book(orvo_ui::persist::Store& store, const PeerBook& book) {
    nlohmann::json peers = nlohmann::json::array();
    for (const KnownPeer& peer : book.peers) peers.push_back({{"id", peer.id}, {"ticket", peer.ticket}});
    nlohmann::json invites = nlohmann::json::array();
    for (const Key32& key : book.invite_secrets) invites.push_back(to_hex(key));
    // Each write ends the save at its first failure, so keys written before it stay written.
    if (auto st = store.set_metadata(kPeersKey, peers.dump()); !st) return st;
    if (auto st = store.set_metadata(kInvitesKey, invites.dump()); !st) return st;
    nlohmann::json ports = nlohmann::json::object();
    for (const auto& [address, port] : book.endpoint_ports) ports[address] = port;
    // The ports are written only when their JSON text differs from the stored text.
    if (store.metadata(kEndpointPortsKey) != ports.dump())
        if (auto st = store.set_metadata(kEndpointPortsKey, ports.dump()); !st) return st;
    std::optional<std::string> joining;
    if (book.joining)
        joining = nlohmann::json{{"ticket", book.joining->ticket}, {"secret", to_hex(book.joining->secret)}}.dump();
    // Written last; an empty optional is passed when no join is pending.
    return store.set_metadata(kJoiningKey, joining);
}

}  // namespace chat::sync
