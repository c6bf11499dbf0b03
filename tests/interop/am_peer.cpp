// A replica host for the interop tests: node drives our library through it, one JSON request
// per line on stdin, one JSON reply per line on stdout. Replicas are named by the caller.
//
//   {"cmd":"new", "doc":"a", "actor":"aa01"}
//   {"cmd":"fork", "doc":"b", "from":"a", "actor":"bb02"}
//   {"cmd":"load", "doc":"a", "data":HEX, "actor":"aa01"?}   (a failed load leaves no replica)
//   {"cmd":"load_incremental", "doc":"a", "data":HEX}
//   {"cmd":"save", "doc":"a", "compress":true}  -> {"data":HEX}
//   {"cmd":"save_incremental", "doc":"a"}       -> {"data":HEX}
//   {"cmd":"change", "doc":"a", "ops":[...], "time":0, "message":"m"} -> {"hash":HEX or null}
//   {"cmd":"get_changes", "doc":"a", "since":[HEX...]}  -> {"changes":[HEX...]}
//   {"cmd":"apply_changes", "doc":"a", "changes":[HEX...]}
//   {"cmd":"merge", "doc":"a", "from":"b"}
//   {"cmd":"state", "doc":"a"}  -> {"value":dump with conflicts, "heads":[HEX...], "missing":[HEX...]}
//   {"cmd":"changes_info", "doc":"a"} -> {"changes":[{"hash","actor","seq","start_op","time","message","deps","ops"}]}
// Every reply has "ok"; a failed request has "ok":false and "error".
#include "hex.h"
#include "json_dump.h"
#include "ops_script.h"

#include <automerge/document.h>

#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using automerge::Document;
using nlohmann::json;
using nlohmann::ordered_json;

// Thrown for any request the peer cannot serve; main turns its message into an ok:false reply, so
// one bad request does not end the session.
struct RequestError {
    std::string message;
};

// Requires a string field holding hex; a missing, non-string or non-hex field throws RequestError
// naming the field.
std::vector<uint8_t> bytes_field(const json& request, const char* name) {
    if (!request.contains(name) || !request[name].is_string()) throw RequestError{std::string("missing ") + name};
    auto bytes = amtool::from_hex(request[name].get<std::string>());
    if (!bytes) throw RequestError{std::string(name) + " is not hex"};
    return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

std::string hex_of(const std::vector<uint8_t>& bytes) {
    return amtool::to_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The conditional yields nullopt for a missing or non-string field and from_hex's result
// otherwise, so a missing and a malformed actor end in the same error.
automerge::ActorId actor_field(const json& request) {
    auto actor = request.contains("actor") && request["actor"].is_string()
                     ? automerge::ActorId::from_hex(request["actor"].get<std::string>())
                     : std::nullopt;
    if (!actor) throw RequestError{"missing or bad actor"};
    return *actor;
}

// An absent field gives an empty list, which get_changes receives as its since set; a non-string
// item makes json throw a type_error, reported as a bad request, while a string that is no hash
// throws RequestError.
std::vector<automerge::ChangeHash> hashes_field(const json& request, const char* name) {
    std::vector<automerge::ChangeHash> hashes;
    if (!request.contains(name)) return hashes;
    for (const json& item : request[name]) {
        auto hash = automerge::ChangeHash::from_hex(item.get<std::string>());
        if (!hash) throw RequestError{std::string("bad hash in ") + name};
        hashes.push_back(*hash);
    }
    return hashes;
}

json hashes_json(const std::vector<automerge::ChangeHash>& hashes) {
    json list = json::array();
    for (const auto& hash : hashes) list.push_back(hash.hex());
    return list;
}

void check(const automerge::Status& status) {
    if (!status) throw RequestError{status.error().message};
}

class Peer {
public:
    // new, load and fork create or replace a replica and return before the lookup that every other
    // command needs; fields read with at throw json's out_of_range when missing, which main
    // reports as a bad request.
    ordered_json handle(const json& request) {
        const std::string command = request.at("cmd").get<std::string>();
        const std::string name = request.at("doc").get<std::string>();
        ordered_json reply{{"ok", true}};
        if (command == "new") {
            // insert_or_assign lets new replace an existing replica of the same name.
            m_docs.insert_or_assign(name, Document(actor_field(request)));
            return reply;
        }
        if (command == "load") {
            auto doc = Document::load(bytes_field(request, "data"));
            if (!doc) throw RequestError{doc.error().message};
            // The replica is stored only after both the load and the optional actor succeed, so a
            // failure stores nothing under the name.
            if (request.contains("actor")) doc->set_actor_id(actor_field(request));
            m_docs.insert_or_assign(name, std::move(*doc));
            return reply;
        }
        if (command == "fork") {
            // The source is looked up before anything is written, so forking from a missing name
            // throws and creates nothing.
            m_docs.insert_or_assign(name, doc(request.at("from").get<std::string>()).fork(actor_field(request)));
            return reply;
        }
        Document& target = doc(name);
        if (command == "load_incremental") {
            check(target.load_incremental(bytes_field(request, "data")));
        } else if (command == "save") {
            // An absent compress field means the compressed save.
            bool compress = !request.contains("compress") || request["compress"].get<bool>();
            reply["data"] = hex_of(compress ? target.save() : target.save_nocompress());
        } else if (command == "save_incremental") {
            reply["data"] = hex_of(target.save_incremental());
        } else if (command == "change") {
            check(amtool::apply_ops(target, request.at("ops")));
            std::optional<std::string> message;
            if (request.contains("message")) message = request["message"].get<std::string>();
            std::optional<int64_t> time;
            if (request.contains("time")) time = request["time"].get<int64_t>();
            // commit may return no hash, which the reply carries as null.
            auto hash = target.commit(message, time);
            reply["hash"] = hash ? json(hash->hex()) : json(nullptr);
        } else if (command == "get_changes") {
            auto since = hashes_field(request, "since");
            json changes = json::array();
            for (const auto& change : target.get_changes(since)) changes.push_back(hex_of(change));
            reply["changes"] = std::move(changes);
        } else if (command == "apply_changes") {
            std::vector<automerge::Bytes> changes;
            for (const json& item : request.at("changes")) {
                auto bytes = amtool::from_hex(item.get<std::string>());
                if (!bytes) throw RequestError{"change is not hex"};
                changes.emplace_back(bytes->begin(), bytes->end());
            }
            check(target.apply_changes(changes));
        } else if (command == "merge") {
            const std::string from = request.at("from").get<std::string>();
            // Merging a replica into itself would pass one Document as both target and source, so
            // it is refused before the lookup.
            if (from == name) throw RequestError{"cannot merge a replica into itself"};
            check(target.merge(doc(from)));
        } else if (command == "state") {
            // The value dump includes conflicting values, and missing lists dependencies the
            // replica has not yet received.
            reply["value"] = amtool::document_to_json(target, {.conflicts = true});
            reply["heads"] = hashes_json(target.heads());
            reply["missing"] = hashes_json(target.get_missing_deps());
        } else if (command == "changes_info") {
            json list = json::array();
            // One object per change, with a null message when the change has none and ops holding
            // the change's operation count.
            for (const auto& info : target.changes_info()) {
                list.push_back({{"hash", info.hash.hex()}, {"actor", info.actor.hex()}, {"seq", info.seq},
                                {"start_op", info.start_op}, {"time", info.time},
                                {"message", info.message ? json(*info.message) : json(nullptr)},
                                {"deps", hashes_json(info.deps)}, {"ops", info.op_count}});
            }
            reply["changes"] = std::move(list);
        } else {
            throw RequestError{"unknown command " + command};
        }
        return reply;
    }

private:
    // Throws RequestError for an unknown name, so every command after the early returns fails
    // cleanly on a missing replica.
    Document& doc(const std::string& name) {
        auto found = m_docs.find(name);
        if (found == m_docs.end()) throw RequestError{"no replica named " + name};
        return found->second;
    }

    // Replicas keyed by the caller's names; each command touches at most the named replica and,
    // for fork and merge, one source.
    std::map<std::string, Document> m_docs;
};

}  // namespace

// Reads one request per line, skipping empty lines, and writes one reply line for each; only
// RequestError and json's exceptions are caught, so any other exception ends the program.
int main() {
    std::ios::sync_with_stdio(false);
    Peer peer;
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
        // The replace handler swaps invalid UTF-8 in strings instead of throwing during dump, and
        // the flush after each line lets the driver read each reply as soon as it is written.
        std::cout << reply.dump(-1, ' ', false, json::error_handler_t::replace) << "\n" << std::flush;
    }
    return 0;
}
