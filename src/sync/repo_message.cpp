#include "repo_message.h"

#include <nlohmann/json.hpp>

#include "cbor_check.h"

namespace chat::sync {

namespace {

using json = nlohmann::json;
using orvo_ui::Result;

bool absent(const json& value) { return value.is_null(); }

// Reads a text field; false (with `error` set) when present but not a bounded text.
bool read_text(const json& map, const char* key, std::string& out, std::string& error) {
    auto it = map.find(key);
    if (it == map.end() || absent(*it)) return true;
    if (!it->is_string()) {
        error = std::string("field \"") + key + "\" is not text";
        return false;
    }
    const auto& text = it->get_ref<const std::string&>();
    if (text.size() > kMaxTextBytes) {
        error = std::string("field \"") + key + "\" is too long";
        return false;
    }
    out = text;
    return true;
}

}  // namespace

Bytes encode_repo_message(const RepoMessage& m) {
    json map = json::object();
    map["type"] = m.type;
    map["senderId"] = m.sender_id;
    if (m.type == "join") {
        json metadata = json::object();
        if (!m.storage_id.empty()) metadata["storageId"] = m.storage_id;
        metadata["isEphemeral"] = m.is_ephemeral;
        map["peerMetadata"] = std::move(metadata);
        map["supportedProtocolVersions"] = m.supported_protocol_versions;
    } else if (m.type == "peer") {
        json metadata = json::object();
        if (!m.storage_id.empty()) metadata["storageId"] = m.storage_id;
        metadata["isEphemeral"] = m.is_ephemeral;
        map["peerMetadata"] = std::move(metadata);
        map["selectedProtocolVersion"] = m.selected_protocol_version;
        map["targetId"] = m.target_id;
    } else if (m.type == "error") {
        map["message"] = m.message;
        if (!m.target_id.empty()) map["targetId"] = m.target_id;
    } else if (m.type != "leave") {
        map["targetId"] = m.target_id;
        map["documentId"] = m.document_id;
        if (m.type != "doc-unavailable") map["data"] = json::binary(m.data);
        if (m.type == "ephemeral") {
            map["count"] = m.count;
            map["sessionId"] = m.session_id;
        }
    }
    return json::to_cbor(map);
}

Result<RepoMessage> decode_repo_message(std::span<const uint8_t> frame) {
    using R = Result<RepoMessage>;
    if (frame.size() > kMaxEnvelopeBytes) return R::failure("message of " + std::to_string(frame.size()) + " bytes is too large");
    Bytes bytes(frame.begin(), frame.end());
    if (std::string problem = check_cbor(bytes); !problem.empty()) return R::failure(problem);
    json map = json::from_cbor(bytes, true, false);
    if (map.is_discarded()) return R::failure("not CBOR the decoder accepts");
    if (!map.is_object()) return R::failure("not a CBOR map");

    RepoMessage m;
    std::string error;
    bool ok = read_text(map, "type", m.type, error) && read_text(map, "senderId", m.sender_id, error) &&
              read_text(map, "targetId", m.target_id, error) && read_text(map, "documentId", m.document_id, error) &&
              read_text(map, "selectedProtocolVersion", m.selected_protocol_version, error) &&
              read_text(map, "sessionId", m.session_id, error) && read_text(map, "message", m.message, error);
    if (!ok) return R::failure(error);
    if (m.type.empty()) return R::failure("no message type");

    if (auto it = map.find("data"); it != map.end() && !absent(*it)) {
        if (!it->is_binary()) return R::failure("field \"data\" is not a byte string");
        m.data = std::move(it->get_binary());
    }
    if (auto it = map.find("count"); it != map.end() && !absent(*it)) {
        if (!it->is_number_unsigned()) return R::failure("field \"count\" is not an unsigned integer");
        m.count = it->get<uint64_t>();
    }
    if (auto it = map.find("peerMetadata"); it != map.end() && !absent(*it)) {
        if (!it->is_object()) return R::failure("field \"peerMetadata\" is not a map");
        if (!read_text(*it, "storageId", m.storage_id, error)) return R::failure(error);
        if (auto e = it->find("isEphemeral"); e != it->end() && !absent(*e)) {
            if (!e->is_boolean()) return R::failure("field \"isEphemeral\" is not a boolean");
            m.is_ephemeral = e->get<bool>();
        }
    }
    if (auto it = map.find("supportedProtocolVersions"); it != map.end() && !absent(*it)) {
        if (!it->is_array() || it->size() > 16) return R::failure("field \"supportedProtocolVersions\" is not a short list");
        for (const json& version : *it) {
            if (!version.is_string() || version.get_ref<const std::string&>().size() > kMaxTextBytes)
                return R::failure("a protocol version is not text");
            m.supported_protocol_versions.push_back(version.get<std::string>());
        }
    }
    return R(std::move(m));
}

}  // namespace chat::sync
