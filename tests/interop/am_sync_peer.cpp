// A sync endpoint for the interop tests: node drives our sync state machine through it, one JSON
// request per line on stdin, one JSON reply per line on stdout. Each named replica has one sync
// state (for its one peer).
//
//   {"cmd":"new", "doc":"a", "actor":"aa01"}
//   {"cmd":"load", "doc":"a", "data":HEX, "actor":"aa01"?}
//   {"cmd":"change", "doc":"a", "ops":[...], "time":0}       -> {"hash":HEX or null}
//   {"cmd":"state", "doc":"a"}      -> {"value":dump with conflicts, "heads":[HEX...], "missing":[HEX...]}
//   {"cmd":"generate", "doc":"a"}   -> {"message":HEX or null}
//   {"cmd":"receive", "doc":"a", "message":HEX}
//   {"cmd":"encode_state", "doc":"a"} -> {"data":HEX}
//   {"cmd":"decode_state", "doc":"a", "data":HEX}   (replaces the replica's sync state)
//   {"cmd":"bloom", "doc":"-", "hashes":[HEX...]}   -> {"data":HEX}
//   {"cmd":"decode_message", "doc":"-", "data":HEX} -> {"version":1|2, "heads", "need", "have":[{"last_sync","bloom"}],
//                                                       "changes":[HEX...], "trailer":bool, "flags":{...}, "encoded":HEX}
// Every reply has "ok"; a failed request has "ok":false and "error".
#include "bloom_filter.h"
#include "hex.h"
#include "json_dump.h"
#include "ops_script.h"

#include <automerge/document.h>
#include <automerge/sync.h>

#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using automerge::Document;
using nlohmann::json;
using nlohmann::ordered_json;

// Thrown for any request the endpoint cannot serve; main turns its message into an ok:false reply
// and keeps reading.
struct RequestError {
    std::string message;
};

// Requires a string field holding hex; a missing, non-string or non-hex field throws RequestError
// naming the field.
automerge::Bytes bytes_field(const json& request, const char* name) {
    if (!request.contains(name) || !request[name].is_string()) throw RequestError{std::string("missing ") + name};
    auto bytes = amtool::from_hex(request[name].get<std::string>());
    if (!bytes) throw RequestError{std::string(name) + " is not hex"};
    return automerge::Bytes(bytes->begin(), bytes->end());
}

std::string hex_of(const automerge::Bytes& bytes) {
    return amtool::to_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A missing, non-string or malformed actor all end in the same error, since each path leaves actor
// empty.
automerge::ActorId actor_field(const json& request) {
    auto actor = request.contains("actor") && request["actor"].is_string()
                     ? automerge::ActorId::from_hex(request["actor"].get<std::string>())
                     : std::nullopt;
    if (!actor) throw RequestError{"missing or bad actor"};
    return *actor;
}

json hashes_json(const std::vector<automerge::ChangeHash>& hashes) {
    json list = json::array();
    for (const auto& hash : hashes) list.push_back(hash.hex());
    return list;
}

void check(const automerge::Status& status) {
    if (!status) throw RequestError{status.error().message};
}

// Flattens a decoded sync message into JSON: version 2 for V2 and 1 for any other value, hash
// lists as hex, each have entry as its last-sync hashes plus its bloom bytes, and encoded holds
// the message encoded again from its decoded fields.
ordered_json message_json(const automerge::SyncMessage& message) {
    ordered_json out;
    out["version"] = message.version == automerge::SyncMessage::Version::V2 ? 2 : 1;
    out["heads"] = hashes_json(message.heads);
    out["need"] = hashes_json(message.need);
    json have = json::array();
    for (const auto& entry : message.have)
        have.push_back({{"last_sync", hashes_json(entry.last_sync)}, {"bloom", hex_of(entry.bloom)}});
    out["have"] = std::move(have);
    json changes = json::array();
    for (const auto& change : message.changes) changes.push_back(hex_of(change));
    out["changes"] = std::move(changes);
    out["trailer"] = message.has_trailer;
    out["flags"] = {{"sync_reset", message.flags.sync_reset},
                    {"read_only", message.flags.read_only},
                    {"supports_sync_reset", message.flags.supports_sync_reset}};
    out["encoded"] = hex_of(message.encode());
    return out;
}

class SyncPeer {
public:
    // new, load, bloom and decode_message return early; bloom and decode_message use no replica,
    // yet their doc field is still read with at, which is why the header passes "-" there. Every
    // other command needs a replica of that name.
    ordered_json handle(const json& request) {
        const std::string command = request.at("cmd").get<std::string>();
        const std::string name = request.at("doc").get<std::string>();
        ordered_json reply{{"ok", true}};
        if (command == "new") {
            // A new replica starts with a default sync state; load below likewise pairs the loaded
            // document with a fresh state, so any earlier sync progress under that name is
            // dropped.
            m_replicas.insert_or_assign(name, Replica{Document(actor_field(request)), {}});
            return reply;
        }
        if (command == "load") {
            auto doc = Document::load(bytes_field(request, "data"));
            if (!doc) throw RequestError{doc.error().message};
            if (request.contains("actor")) doc->set_actor_id(actor_field(request));
            m_replicas.insert_or_assign(name, Replica{std::move(*doc), {}});
            return reply;
        }
        if (command == "bloom") {
            // Hashes go to the filter in request order; a non-string item throws json's type_error
            // and a string that is no hash throws RequestError.
            std::vector<automerge::ChangeHash> hashes;
            for (const json& item : request.at("hashes")) {
                auto hash = automerge::ChangeHash::from_hex(item.get<std::string>());
                if (!hash) throw RequestError{"bad hash"};
                hashes.push_back(*hash);
            }
            reply["data"] = hex_of(automerge::detail::BloomFilter(hashes).encode());
            return reply;
        }
        if (command == "decode_message") {
            auto message = automerge::SyncMessage::decode(bytes_field(request, "data"));
            if (!message) throw RequestError{message.error().message};
            // update copies the message fields into the reply after "ok", keeping ok first in the
            // ordered output.
            reply.update(message_json(*message));
            return reply;
        }
        Replica& target = replica(name);
        if (command == "change") {
            check(amtool::apply_ops(target.doc, request.at("ops")));
            std::optional<int64_t> time;
            if (request.contains("time")) time = request["time"].get<int64_t>();
            // Changes from this endpoint carry no message; only the time is taken from the
            // request.
            auto hash = target.doc.commit(std::nullopt, time);
            reply["hash"] = hash ? json(hash->hex()) : json(nullptr);
        } else if (command == "state") {
            reply["value"] = amtool::document_to_json(target.doc, {.conflicts = true});
            reply["heads"] = hashes_json(target.doc.heads());
            reply["missing"] = hashes_json(target.doc.get_missing_deps());
        } else if (command == "generate") {
            // Both the document and the sync state are passed, and a null reply means no message
            // was returned, for instance nothing to send.
            auto message = automerge::generate_sync_message(target.doc, target.state);
            reply["message"] = message ? json(hex_of(*message)) : json(nullptr);
        } else if (command == "receive") {
            // Receiving may update the document and the sync state; a malformed message is
            // reported through check.
            check(automerge::receive_sync_message(target.doc, target.state, bytes_field(request, "message")));
        } else if (command == "encode_state") {
            reply["data"] = hex_of(target.state.encode());
        } else if (command == "decode_state") {
            auto state = automerge::SyncState::decode(bytes_field(request, "data"));
            if (!state) throw RequestError{state.error().message};
            // Only the sync state is replaced; the document keeps its changes.
            target.state = std::move(*state);
        } else {
            throw RequestError{"unknown command " + command};
        }
        return reply;
    }

private:
    // A document paired with the sync state for its one peer; new and load replace both together.
    struct Replica {
        Document doc;
        automerge::SyncState state;
    };

    // Throws RequestError for an unknown name, so commands on a missing replica fail without
    // creating one.
    Replica& replica(const std::string& name) {
        auto found = m_replicas.find(name);
        if (found == m_replicas.end()) throw RequestError{"no replica named " + name};
        return found->second;
    }

    // Replicas keyed by the caller's names, one sync state each.
    std::map<std::string, Replica> m_replicas;
};

}  // namespace

// Reads one request per line, skipping empty lines, and writes one reply line for each; only
// RequestError and json's exceptions are caught, so any other exception ends the program.
int main() {
    std::ios::sync_with_stdio(false);
    SyncPeer peer;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) continue;
        ordered_json reply;
        try {
            reply = peer.handle(json::parse(line));
        } catch (const RequestError& e) {
            reply = {{"ok", false}, {"error", e.message}};
        } catch (const json::exception& e) {
            reply = {{"ok", false}, {"error", std::string("bad request: ") + e.what()}};
        }
        // The replace handler swaps invalid UTF-8 instead of throwing during dump, and flushing
        // each line lets the driver read each reply as soon as it is written.
        std::cout << reply.dump(-1, ' ', false, json::error_handler_t::replace) << "\n" << std::flush;
    }
    return 0;
}
