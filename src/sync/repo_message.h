#pragma once

// The messages of the automerge-repo network protocol: one CBOR map per WebSocket binary
// message, keys as text. Decoding is strict about what we use (types of known fields, sizes,
// nesting, definite lengths only, no tags) and skips fields it does not know; `undefined`, which
// JS peers send for absent fields, counts as absent.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <orvo_base/result.h>

namespace chat::sync {

using Bytes = std::vector<uint8_t>;

inline constexpr std::string_view kProtocolVersion = "1";

// Larger envelopes are refused unread. A whole document travels in one message, so this is far
// above any document we know (the first sync of a 100,000-message workspace is 2 MB), and low
// enough that a message at the limit and its decoding fit in a few hundred MB.
inline constexpr size_t kMaxEnvelopeBytes = size_t{100} << 20;
// Text fields (ids, types, error texts) longer than this are refused.
inline constexpr size_t kMaxTextBytes = 4096;

struct RepoMessage {
    // "join", "peer", "sync", "request", "doc-unavailable", "ephemeral", "error", "leave", or any
    // other text (kept, so the caller can log and drop it).
    std::string type;
    std::string sender_id;
    std::string target_id;
    std::string document_id;
    // sync/request: one Automerge sync message. ephemeral: a CBOR-encoded application value.
    Bytes data;
    // join
    std::vector<std::string> supported_protocol_versions;
    bool is_ephemeral = true;
    std::string storage_id;  // join and peer; empty when absent
    // peer
    std::string selected_protocol_version;
    // ephemeral
    uint64_t count = 0;
    std::string session_id;
    // error
    std::string message;

    bool operator==(const RepoMessage&) const = default;
};

// The CBOR map for `message` (only the fields its type uses).
Bytes encode_repo_message(const RepoMessage& message);
// One message from a received frame, or a one-line reason why it is not one.
orvo_base::Result<RepoMessage> decode_repo_message(std::span<const uint8_t> frame);
// The same, reusing the frame's memory for `data` when that is most of the frame (a large sync
// message then costs no second copy).
orvo_base::Result<RepoMessage> decode_repo_message(Bytes&& frame);

}  // namespace chat::sync
