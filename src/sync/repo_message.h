#pragma once

// The messages of the automerge-repo network protocol: one CBOR map per WebSocket binary
// message, keys as text. Decoding is strict about what we use (types of known fields, sizes,
// nesting) and ignores fields it does not know.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvo_ui/result.h"

namespace chat::sync {

using Bytes = std::vector<uint8_t>;

inline constexpr std::string_view kProtocolVersion = "1";

// Larger envelopes are refused unread (a whole document travels in one message, so this is big).
inline constexpr size_t kMaxEnvelopeBytes = size_t{256} << 20;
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
orvo_ui::Result<RepoMessage> decode_repo_message(std::span<const uint8_t> frame);

}  // namespace chat::sync
