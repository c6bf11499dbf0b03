/*
 * Encodes and decodes the one-map envelopes of the automerge-repo protocol. Encoding builds a JSON
 * object holding only the fields the message type uses and serializes it with nlohmann's to_cbor.
 * Decoding never builds a tree: EnvelopeDecoder walks the frame with CborReader, copies known
 * fields into a RepoMessage, skips the rest, and keeps `data` as a span into the frame. The two
 * public decode functions then turn that span into owned bytes, by copying or by reusing the
 * frame's own buffer. A failure's reason is the reader's first malformed-input error when it has
 * one, otherwise the decoder's field-level reason.
 */
#include "repo_message.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <optional>

namespace chat::sync {

namespace {

using json = nlohmann::json;
using orvo_base::Result;

// Bounds the recursion of skip, so a deeply nested unknown value fails with an error instead of
// exhausting the stack.
constexpr size_t kMaxDepth = 16;
// Checked against the list header before any item is read.
constexpr size_t kMaxProtocolVersions = 16;

// Reads CBOR items one after another. A wrong type leaves error() empty (the caller names the
// field); a malformed input sets it.
class CborReader {
public:
    // Does not own the bytes: they must outlive the reader and every span or string_view it hands
    // out.
    explicit CborReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    bool at_end() const { return m_pos == m_bytes.size(); }
    size_t position() const { return m_pos; }
    const std::string& error() const { return m_error; }

    // Consumes a null or undefined.
    bool take_absent() {
        // Only a one-byte item matches, so the position moves by exactly one; any other item stays
        // in place for the caller to read as its real type.
        if (at_end() || (m_bytes[m_pos] != 0xf6 && m_bytes[m_pos] != 0xf7)) return false;
        ++m_pos;
        return true;
    }

    std::optional<bool> boolean() {
        // Like take_absent, a non-boolean leaves the position unmoved and error() empty.
        if (at_end() || (m_bytes[m_pos] != 0xf4 && m_bytes[m_pos] != 0xf5)) return std::nullopt;
        return m_bytes[m_pos++] == 0xf5;
    }

    // The argument of the next item if it is of major type `major`: the value of an unsigned
    // integer, the length of a string, the number of items or pairs of a container.
    std::optional<uint64_t> head(uint8_t major) {
        // Running out of input is malformed and sets the error; a type mismatch on the next line
        // returns nullopt without consuming anything or setting it.
        if (at_end()) return fail("CBOR cut short");
        if (m_bytes[m_pos] >> 5 != major) return std::nullopt;
        // The header byte is consumed before argument reads any extension bytes.
        uint8_t info = m_bytes[m_pos++] & 0x1f;
        auto arg = argument(info);
        if (!arg) return std::nullopt;
        bool container = major == 4 || major == 5;
        // Each item takes at least one byte, so a length or count larger than what remains can
        // never be satisfied; refusing it here stops a map that claims 2^32 pairs in a 10-byte
        // frame before any loop runs.
        if ((major == 2 || major == 3 || container) && *arg > remaining())
            return fail(container ? "CBOR container longer than the input" : "CBOR string longer than the input");
        return arg;
    }

    // A byte string (major 2) or text (major 3), pointing into the input.
    std::optional<std::span<const uint8_t>> string(uint8_t major) {
        auto size = head(major);
        if (!size) return std::nullopt;
        // head has already checked that the size fits, so the subspan stays inside the input; it
        // aliases the frame and copies nothing.
        auto out = m_bytes.subspan(m_pos, static_cast<size_t>(*size));
        m_pos += out.size();
        return out;
    }

    std::optional<std::string_view> text() {
        auto bytes = string(3);
        if (!bytes) return std::nullopt;
        return std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    }

    // Steps over one item of any kind (tags and indefinite lengths refused).
    bool skip(size_t depth) {
        // Checked before anything is consumed, so every level of an unknown value counts,
        // including the top-level value at depth 1.
        if (depth > kMaxDepth) return refuse("CBOR nested too deep");
        if (at_end()) return refuse("CBOR cut short");
        uint8_t major = m_bytes[m_pos] >> 5;
        uint8_t info = m_bytes[m_pos] & 0x1f;
        if (major == 7) {
            ++m_pos;
            if (info < 24) return true;
            // The extension's size is 1, 2, 4 or 8 bytes; for example, info 27 gives size_t{1} <<
            // 3 = 8.
            if (info >= 24 && info <= 27) return advance(size_t{1} << (info - 24));
            return refuse(info == 31 ? "unexpected CBOR break" : "reserved CBOR header");
        }
        if (major == 6) return refuse("CBOR tags are not accepted");
        // Here the major type always matches, so a failed head has already set the error.
        auto arg = head(major);
        if (!arg) return false;
        if (major == 2 || major == 3) return advance(static_cast<size_t>(*arg));
        if (major == 4 || major == 5) {
            // A map's count is of pairs, and each pair is a key then a value, both skipped one
            // level deeper. head bounded the count by the remaining bytes, so doubling it cannot
            // overflow.
            uint64_t items = major == 5 ? *arg * 2 : *arg;
            for (uint64_t i = 0; i < items; ++i)
                if (!skip(depth + 1)) return false;
        }
        return true;
    }

    // Only the first error is kept, so the failures that follow it while callers unwind cannot
    // hide the root cause.
    std::nullopt_t fail(std::string why) {
        if (m_error.empty()) m_error = std::move(why);
        return std::nullopt;
    }
    bool refuse(std::string why) {
        fail(std::move(why));
        return false;
    }

private:
    size_t remaining() const { return m_bytes.size() - m_pos; }

    bool advance(size_t size) {
        if (remaining() < size) return refuse("CBOR cut short");
        m_pos += size;
        return true;
    }

    // Values below 24 are the argument itself; 24 to 27 announce a big-endian argument of 1, 2, 4
    // or 8 bytes. For example, info 25 followed by the bytes 0x01 0x00 gives 256.
    std::optional<uint64_t> argument(uint8_t info) {
        if (info < 24) return info;
        if (info > 27) return fail(info == 31 ? "indefinite-length CBOR is not accepted" : "reserved CBOR header");
        size_t size = size_t{1} << (info - 24);
        if (remaining() < size) return fail("CBOR cut short");
        uint64_t value = 0;
        for (size_t i = 0; i < size; ++i) value = (value << 8) | m_bytes[m_pos++];
        return value;
    }

    std::span<const uint8_t> m_bytes;
    size_t m_pos = 0;
    std::string m_error;
};

// A message decoded apart from its data, which stays in the frame at `data`.
struct Decoded {
    RepoMessage message;
    std::span<const uint8_t> data;
};

class EnvelopeDecoder {
public:
    explicit EnvelopeDecoder(std::span<const uint8_t> frame) : m_reader(frame) {}

    Result<Decoded> run() {
        using R = Result<Decoded>;
        // The steps run in this order: the whole map is read, nothing may follow it, and only then
        // is a type required. An absent or undefined type stays empty and so counts as missing.
        if (!top_map()) return R::failure(m_error);
        if (!m_reader.at_end()) return R::failure("bytes after the CBOR item");
        if (m_out.message.type.empty()) return R::failure("no message type");
        return R(std::move(m_out));
    }

private:
    // The reader's reason is preferred because it is more precise. fail("") relies on this and is
    // used only after skip, which always sets an error when it fails.
    bool fail(std::string why) {
        m_error = m_reader.error().empty() ? std::move(why) : m_reader.error();
        return false;
    }

    // The known fields into the message, the rest skipped. Its values are one level deep.
    bool top_map() {
        auto entries = m_reader.head(5);
        if (!entries) return fail("not a CBOR map");
        RepoMessage& m = m_out.message;
        for (uint64_t i = 0; i < *entries; ++i) {
            auto key = m_reader.text();
            if (!key) return fail("a map key is not text");
            // A repeated key overwrites what the earlier one set, and an unknown key's value is
            // skipped at depth 1.
            bool ok = *key == "type"                      ? read_text(*key, m.type)
                      : *key == "senderId"                ? read_text(*key, m.sender_id)
                      : *key == "targetId"                ? read_text(*key, m.target_id)
                      : *key == "documentId"              ? read_text(*key, m.document_id)
                      : *key == "selectedProtocolVersion" ? read_text(*key, m.selected_protocol_version)
                      : *key == "sessionId"               ? read_text(*key, m.session_id)
                      : *key == "message"                 ? read_text(*key, m.message)
                      : *key == "data"                    ? read_data()
                      : *key == "count"                   ? read_count()
                      : *key == "peerMetadata"            ? read_peer_metadata(1)
                      : *key == "supportedProtocolVersions" ? read_versions()
                                                            : m_reader.skip(1) || fail("");
            if (!ok) return false;
        }
        return true;
    }

    bool read_text(std::string_view key, std::string& out) {
        // Absent leaves the field as it was: its default, or the value of an earlier duplicate
        // key.
        if (m_reader.take_absent()) return true;
        auto text = m_reader.text();
        if (!text) return fail("field \"" + std::string(key) + "\" is not text");
        // The length is counted in bytes, not characters.
        if (text->size() > kMaxTextBytes) return fail("field \"" + std::string(key) + "\" is too long");
        out = *text;
        return true;
    }

    bool read_data() {
        if (m_reader.take_absent()) return true;
        auto bytes = m_reader.string(2);
        if (!bytes) return fail("field \"data\" is not a byte string");
        // Only the position is recorded; the bytes are taken once the whole frame has proved
        // valid.
        m_out.data = *bytes;
        return true;
    }

    bool read_count() {
        if (m_reader.take_absent()) return true;
        // Major type 0 covers only non-negative integers, so negative counts are refused, and any
        // 64-bit argument fits `count`.
        auto count = m_reader.head(0);
        if (!count) return fail("field \"count\" is not an unsigned integer");
        m_out.message.count = *count;
        return true;
    }

    // Called with depth 1, so unknown metadata values are skipped from depth 2.
    bool read_peer_metadata(size_t depth) {
        if (m_reader.take_absent()) return true;
        auto entries = m_reader.head(5);
        if (!entries) return fail("field \"peerMetadata\" is not a map");
        for (uint64_t i = 0; i < *entries; ++i) {
            auto key = m_reader.text();
            if (!key) return fail("a map key is not text");
            if (*key == "storageId") {
                if (!read_text(*key, m_out.message.storage_id)) return false;
            } else if (*key == "isEphemeral") {
                // An absent value keeps the message's default of true.
                if (m_reader.take_absent()) continue;
                auto value = m_reader.boolean();
                if (!value) return fail("field \"isEphemeral\" is not a boolean");
                m_out.message.is_ephemeral = *value;
            } else if (!m_reader.skip(depth + 1)) {
                return fail("");
            }
        }
        return true;
    }

    bool read_versions() {
        if (m_reader.take_absent()) return true;
        auto items = m_reader.head(4);
        if (!items || *items > kMaxProtocolVersions) return fail("field \"supportedProtocolVersions\" is not a short list");
        auto& versions = m_out.message.supported_protocol_versions;
        // Cleared so that a repeated key replaces the list instead of appending to it.
        versions.clear();
        for (uint64_t i = 0; i < *items; ++i) {
            auto version = m_reader.text();
            if (!version || version->size() > kMaxTextBytes) return fail("a protocol version is not text");
            versions.emplace_back(*version);
        }
        return true;
    }

    CborReader m_reader;
    Decoded m_out;
    std::string m_error;
};

}  // namespace

// The output depends on the type: join and peer carry peerMetadata, which always has isEphemeral
// and has storageId only when it is non-empty. Error carries the text and, when set, targetId.
// Leave carries only type and senderId. Any other type carries targetId and documentId, and data
// unless it is doc-unavailable. Empty strings are still written where a field is unconditional.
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
        // json::binary makes to_cbor write a byte string, which is what the decoder's read_data
        // requires.
        if (m.type != "doc-unavailable") map["data"] = json::binary(m.data);
        if (m.type == "ephemeral") {
            map["count"] = m.count;
            map["sessionId"] = m.session_id;
        }
    }
    // A nlohmann::json object keeps its keys sorted, so the key order is alphabetical; the decoder
    // accepts keys in any order.
    return json::to_cbor(map);
}

Result<RepoMessage> decode_repo_message(std::span<const uint8_t> frame) {
    using R = Result<RepoMessage>;
    // The size is refused before any byte is parsed.
    if (frame.size() > kMaxEnvelopeBytes) return R::failure("message of " + std::to_string(frame.size()) + " bytes is too large");
    auto decoded = EnvelopeDecoder(frame).run();
    if (!decoded) return R::failure(decoded.error());
    // The span still points into the caller's frame, so it is copied into the message before
    // returning.
    decoded->message.data.assign(decoded->data.begin(), decoded->data.end());
    return R(std::move(decoded->message));
}

Result<RepoMessage> decode_repo_message(Bytes&& frame) {
    using R = Result<RepoMessage>;
    if (frame.size() > kMaxEnvelopeBytes) return R::failure("message of " + std::to_string(frame.size()) + " bytes is too large");
    auto decoded = EnvelopeDecoder(frame).run();
    if (!decoded) return R::failure(decoded.error());
    RepoMessage& m = decoded->message;
    std::span<const uint8_t> data = decoded->data;
    // The buffer is reused only when the data is at least half the frame. For example, 600 bytes
    // of data in a 1000-byte frame are moved to the front and kept, while 400 bytes are copied.
    // The source and target of the move can overlap, hence memmove.
    if (!data.empty() && data.size() >= frame.size() / 2) {
        std::memmove(frame.data(), data.data(), data.size());
        // Shrinking keeps the vector's capacity, so the message holds on to the whole frame's
        // allocation.
        frame.resize(data.size());
        m.data = std::move(frame);
    } else {
        // Also covers empty data, which never takes over the frame.
        m.data.assign(data.begin(), data.end());
    }
    return R(std::move(m));
}

}  // namespace chat::sync
